// The record store and view at ten million records, beside a standard text widget fed the
// same records. Run with QT_QPA_PLATFORM=offscreen.

#include "forms/RecordView.h"
#include "store/RecordList.h"

#include "Rss.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// A 38-character full line, different for every n.
std::string Line(std::size_t n) {
    // Zero padding keeps the lines equally long, so the cost per record does not drift as n grows:
    // 123456 gives 06/10/31/00, 3456.456, 12.3456, 45.3015.
    char buf[64];
    std::snprintf(buf, sizeof buf, "06/10/31/%02zu, %04zu.%03zu, 12.%04zu, 45.3015", n % 24,
                  n % 10000, n % 1000, n % 10000);
    return buf;
}

// Installed on a viewport as an event filter, this sees each paint before the widget does.
// Returning false lets the paint go on, so counting does not change what is drawn.
struct PaintCounter : QObject {
    int paints = 0;
    long long pixels = 0; // area repainted
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            // The region's rectangles are summed, not its bounding box: two thin strips far apart
            // count as two strips and not as all that lies between them.
            for (const QRect& r : static_cast<QPaintEvent*>(e)->region())
                pixels += static_cast<long long>(r.width()) * r.height();
        }
        return false;
    }
};

double seconds(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    // A platform chosen by the caller is kept. This must come before the QApplication, which picks
    // its platform when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::size_t total = argc > 1 ? std::stoul(argv[1]) : 10'000'000;
    const std::size_t widgetRecords = 100'000; // the standard widget is too slow for more

    // Store: append cost and memory.
    RecordStore store;
    const long rssBefore = rssKiB();
    QElapsedTimer t;
    t.start();
    for (std::size_t n = 0; n < total; ++n)
        store.append(Line(n));
    const double appendS = seconds(t);
    // The RSS figure includes what the allocator adds around the store's data; memoryBytes() below
    // is the store's own account, so the two are printed side by side.
    const double bytesPerRecord = (rssKiB() - rssBefore) * 1024.0 / static_cast<double>(total);
    std::printf("store append: %.3f us/record (%zu records), %.1f bytes/record (RSS delta), "
                "%.1f bytes/record held\n",
                appendS * 1e6 / static_cast<double>(total), total, bytesPerRecord,
                static_cast<double>(store.memoryBytes()) / static_cast<double>(total));

    QPlainTextEdit plain;
    plain.setReadOnly(true);
    plain.resize(640, 480);
    plain.show();
    // Measured after show(), so that the empty widget's own memory is not charged to the records.
    const long plainBefore = rssKiB();
    t.restart();
    for (std::size_t n = 0; n < widgetRecords; ++n) {
        plain.appendPlainText(QString::fromStdString(Line(n)));
        // Events run at the same interval of 30 records as in the view's test below, so both times
        // include their repaints and the ratio compares like with like.
        if (n % 30 == 0) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const double plainUs = seconds(t) * 1e6 / static_cast<double>(widgetRecords);
    const double plainBytes =
        (rssKiB() - plainBefore) * 1024.0 / static_cast<double>(widgetRecords);
    std::printf("standard widget append (showing the bottom): %.2f us/record, %.0f bytes/record "
                "(%zu records)\n",
                plainUs, plainBytes, widgetRecords);

    // The view following the bottom while records stream in: refreshed every 30 records as
    // the idle handler would, repainting at most once per screen refresh.
    RecordStore streamed;
    // The view reads the store through this list, so both are declared before it and outlive it.
    const RecordList streamedList(streamed);
    RecordView view;
    view.setList(&streamedList);
    view.resize(640, 480);
    view.show();
    // The view has to be up, and its first paint done, before the counter goes in, or that full
    // paint would be counted with the records'.
    while (!view.viewport()->isVisible())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // A slow line first, records far enough apart to be painted one at a time: how much of
    // the view is repainted.
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    for (std::size_t n = 0; n < 60; ++n) {
        streamed.append(Line(n));
        view.recordsAppended();
        QElapsedTimer wait;
        wait.start();
        // Events are processed through the 45 ms instead of sleeping, so the repaint for this
        // record happens before the next one is appended. The 60 records take about 2.7 s.
        while (wait.elapsed() < 45)
            QCoreApplication::processEvents();
    }
    // The share is pixels per paint over the viewport's area: 30000 pixels a paint in a viewport
    // of 300000 is 10%. With no paints it prints 0 instead of dividing by zero.
    std::printf("slow line, a repaint per record: %d paints, %.0f%% of the viewport each on "
                "average\n",
                counter.paints,
                counter.paints ? 100.0 * static_cast<double>(counter.pixels) / counter.paints /
                                     (view.viewport()->width() * view.viewport()->height())
                               : 0.0);

    // Then records as fast as they come, refreshed every 30 records as the idle handler would.
    counter.paints = 0;
    // The area is not reset with the paint count, as only the count is reported from here on.
    t.restart();
    for (std::size_t n = 0; n < widgetRecords; ++n) {
        streamed.append(Line(n));
        if (n % 30 == 0) {
            view.recordsAppended();
            QCoreApplication::processEvents();
        }
    }
    const double viewUs = seconds(t) * 1e6 / static_cast<double>(widgetRecords);
    // The memory ratio takes the view's side from the large store measured first, not from the
    // streamed one, which holds too few records for a steady figure.
    std::printf("view append (showing the bottom): %.2f us/record including %d paints, ratio "
                "%.0fx faster, %.0fx less memory\n",
                viewUs, counter.paints, plainUs / viewUs, plainBytes / bytesPerRecord);

    // Best of ten: the machine's other work only ever adds time.
    RecordList list(store);
    // The view now moves to the large store, so the paints below are timed at the full record
    // count.
    view.setList(&list);
    view.recordsAppended();
    double paintMs = 1e9, switchMs = 1e9;
    for (int i = 0; i < 10; ++i) {
        t.restart();
        (void)view.viewport()->grab();
        paintMs = std::min(paintMs, seconds(t) * 1e3);
        t.restart();
        // Each round flips the setting, so the ten rounds time both directions and leave the list
        // as it began. The grab makes the view draw at once, which brings the repaint into the
        // time.
        list.setFullLines(!list.showsFullLines());
        view.recordsReplaced();
        (void)view.viewport()->grab();
        switchMs = std::min(switchMs, seconds(t) * 1e3);
    }
    std::printf("paint one screen at %zu records (grab, best of 10): %.2f ms\n", total, paintMs);
    std::printf("View Extra switch at %zu records with repaint (best of 10): %.2f ms\n", total,
                switchMs);

    QElapsedTimer plainSwitch;
    plainSwitch.start();
    // The widget is given its own text back, so the time covers reading it out, laying it out
    // again and the repaint in processEvents().
    plain.setPlainText(plain.toPlainText());
    QCoreApplication::processEvents();
    std::printf("standard widget text replace at %zu records: %.0f ms\n", widgetRecords,
                seconds(plainSwitch) * 1e3);

    // A store of its own keeps the copy and the file at a million records, whatever total was
    // asked for.
    RecordStore million;
    for (std::size_t n = 0; n < 1'000'000; ++n)
        million.append(Line(n));
    const RecordList millionList(million);
    view.setList(&millionList);
    t.restart();
    view.selectAll();
    view.copyToClipboard();
    std::printf("Select All + Copy of 1000000 records: %.0f ms (%lld characters)\n",
                seconds(t) * 1e3,
                static_cast<long long>(QGuiApplication::clipboard()->text().size()));

    QTemporaryDir dir;
    QSaveFile file(dir.filePath("records.TXT"));
    file.open(QIODevice::WriteOnly);
    t.restart();
    // The callback reports a short write as false, so writeShown can learn that a piece did not go
    // out whole.
    millionList.writeShown([&](const char* p, std::size_t n) {
        return file.write(p, static_cast<qint64>(n)) == static_cast<qint64>(n);
    });
    // QSaveFile writes to a temporary file and gives it the final name only here, so the commit
    // belongs in the measured time.
    file.commit();
    std::printf("write 1000000 records to a file: %.0f ms\n", seconds(t) * 1e3);
    return 0;
}
