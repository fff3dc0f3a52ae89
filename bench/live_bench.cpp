// The live window's list at a hundred million records: records appended in batches as the
// capture session hands them over (store, view, plot and find all following), then Find
// counting them all. Prints the ingest rate, the program's own memory a record (RssAnon: the
// list's file pages do not count) and the longest stall of the event loop while Find counts.
//   bench_live [N]    (default 100000000; run with QT_QPA_PLATFORM=offscreen)
#include "forms/FindBar.h"
#include "forms/PlotView.h"
#include "forms/RecordView.h"
#include "forms/RecordsPane.h"

#include "Rss.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::size_t total = argc > 1 ? std::stoul(argv[1]) : 100'000'000;
    constexpr std::size_t Batch = 2000;

    QMainWindow window;
    auto* pane = new RecordsPane(&window);
    const RecordStore& store = pane->records();
    pane->setPlotShown(true);
    window.show();
    QApplication::processEvents();
    auto* view = window.findChild<RecordView*>(QStringLiteral("recordView"));
    auto* plot = window.findChild<PlotView*>(QStringLiteral("plotView"));
    auto* findBar = window.findChild<FindBar*>(QStringLiteral("findBar"));
    pane->findAction()->trigger();
    findBar->findChild<QLineEdit*>(QStringLiteral("findText"))->setText(QStringLiteral("7.5"));
    QApplication::processEvents();

    const long before = rssAnonKiB();
    QElapsedTimer clock;
    clock.start();
    char line[64];
    const std::int64_t start = 1797413400000;
    for (std::size_t i = 0; i < total;) {
        const std::size_t end = std::min(total, i + Batch);
        for (; i < end; ++i) {
            std::snprintf(line, sizeof line, "06/10/31/%02zu, %zu.%03zu, 12.%04zu, 45.3015", i % 24,
                          i % 10000, i % 1000, i % 10000);
            pane->recordArrived(start + static_cast<std::int64_t>(i) * 10, line);
        }
        pane->batchEnded();
        QApplication::processEvents();
        if (i % 10'000'000 == 0)
            std::fprintf(stderr, "%zu M records, %.1f bytes a record\n", i / 1'000'000,
                         (rssAnonKiB() - before) * 1024.0 / static_cast<double>(i));
    }
    while (view->lineCount() < total || plot->summarized() < total)
        QApplication::processEvents();
    const double ingest = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const long after = rssAnonKiB();

    // Find counts every record again from the first: the longest the event loop waits.
    QElapsedTimer gap;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        longest = std::max(longest, gap.nsecsElapsed());
        gap.restart();
    });
    auto* status = findBar->findChild<QLabel*>(QStringLiteral("findStatus"));
    findBar->findChild<QLineEdit*>(QStringLiteral("findText"))->setText(QStringLiteral("17.5"));
    clock.restart();
    gap.start();
    tick.start();
    while (status->text().contains(QStringLiteral("…")) || status->text().isEmpty())
        QApplication::processEvents();
    const double counting = static_cast<double>(clock.nsecsElapsed()) / 1e9;

    std::printf("records                 %zu\n", total);
    std::printf("ingest                  %.2f s, %.2f M records/s\n", ingest,
                static_cast<double>(total) / ingest / 1e6);
    std::printf("RssAnon growth          %.1f MB, %.2f bytes a record\n",
                static_cast<double>(after - before) / 1024,
                (after - before) * 1024.0 / static_cast<double>(total));
    std::printf("store's own memory      %.2f bytes a record\n",
                static_cast<double>(store.memoryBytes()) / static_cast<double>(total));
    std::printf("find count              %s in %.2f s, longest stall %.1f ms\n",
                qPrintable(status->text()), counting, static_cast<double>(longest) / 1e6);
    return 0;
}
