// Opening a big recording in its window: how soon the first lines show, how long until every
// record is indexed and plotted, and what that costs in the program's own memory (RssAnon).
// Then, on a small file of its own, how soon a record another program appends shows.
//   bench_open --make FILE N   writes a recording of N records to FILE
//   bench_open FILE            opens FILE in a window (offscreen) and prints the figures
#include "forms/PlotDock.h"
#include "forms/PlotView.h"
#include "forms/RecordFileWindow.h"
#include "forms/RecordView.h"
#include "recording/RecordingLine.h"

#include "Rss.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int make(const char* path, std::size_t n) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    std::string out;
    char full[64];
    char line[MaxRecordingLineLength];
    const std::int64_t start = 1797413400000;
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(full, sizeof full, "06/10/31/%02zu, %zu.%03zu, 12.%04zu, 45.3015", i % 24,
                      i % 10000, i % 1000, i % 10000);
        const char* end = writeRecordingLine(start + static_cast<std::int64_t>(i) * 10, full, line);
        out.append(line, static_cast<std::size_t>(end - line));
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), f);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}

double ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// Appends a record to a followed file 20 times, 100 ms apart; prints the median and the longest
// wait until the window shows it.
void growth() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("growing.txt"));
    char line[MaxRecordingLineLength];
    const auto append = [&](std::int64_t i) {
        const char* end = writeRecordingLine(1797413400000 + i, "06/10/31/07, 1, 2, 3", line);
        QFile f(path);
        return f.open(QIODevice::Append) && f.write(line, end - line) == end - line;
    };
    if (!append(0)) return;
    RecordFileWindow window;
    window.show();
    QString error;
    if (!window.open(path, &error)) return;
    auto* view = window.findChild<RecordView*>(QStringLiteral("recordView"));
    std::vector<double> waits;
    for (std::size_t i = 1; i <= 20; ++i) {
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 100)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        QElapsedTimer clock;
        clock.start();
        if (!append(static_cast<std::int64_t>(i))) return;
        while (view->lineCount() <= i)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        waits.push_back(ms(clock));
    }
    std::sort(waits.begin(), waits.end());
    std::printf("appended record shown   %.1f ms median, %.1f ms longest (of 20)\n",
                waits[waits.size() / 2], waits.back());
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--make") == 0) return make(argv[2], std::stoul(argv[3]));
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_open --make FILE N | bench_open FILE\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RecordFileWindow window;
    window.findChild<QAction*>(QStringLiteral("plotAction"))->trigger();
    window.show();
    QApplication::processEvents();
    auto* view = window.findChild<RecordView*>(QStringLiteral("recordView"));
    auto* plot = window.findChild<PlotView*>();
    const long before = rssAnonKiB();
    QElapsedTimer clock;
    clock.start();
    QString error;
    if (!window.open(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    while (view->lineCount() == 0)
        QApplication::processEvents();
    const double first = ms(clock);
    const RecordStore& store = window.records();
    while (!store.indexedAll() || view->lineCount() < store.count() ||
           plot->summarized() < store.count())
        QApplication::processEvents();
    const double all = ms(clock);
    const long after = rssAnonKiB();
    const double records = static_cast<double>(store.count());
    std::printf("records                 %zu (%.0f MB)\n", store.count(),
                static_cast<double>(store.fileBytes()) / 1e6);
    std::printf("first lines shown       %.0f ms\n", first);
    std::printf("indexed and plotted     %.0f ms\n", all);
    std::printf("RssAnon growth          %.1f MB, %.2f bytes a record\n",
                static_cast<double>(after - before) / 1024, (after - before) * 1024.0 / records);
    std::printf("store's own memory      %.2f bytes a record\n",
                static_cast<double>(store.memoryBytes()) / records);
    std::printf("plot's own memory       %.2f bytes a record\n",
                static_cast<double>(plot->memoryBytes()) / records);
    growth();
    return 0;
}
