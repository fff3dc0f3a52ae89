// The whole receive path: a pseudo-terminal, the port layer, the window's two handlers, the
// record store and the view (offscreen). Prints throughput beside a plain reader of the same
// kind of line, latency from LF to screen at several paces, and memory per record.

#include "forms/MainWindow.h"
#include "forms/RecordView.h"
#include "recording/Recorder.h"
#include "serial/SerialLink.h"

#include "Frames.h"
#include "ProgramFolder.h"
#include "Pty.h"

#include "Rss.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

std::string frames(std::size_t count) {
    std::string bytes;
    bytes.reserve(count * 32);
    for (std::size_t n = 0; n < count; ++n)
        bytes += testframes::frameOf(testframes::payloadOf(static_cast<unsigned>(n)));
    return bytes;
}

// What a plain reader (cat) gets through the same kind of line: bytes per second.
double plainReaderRate(const std::string& bytes) {
    int master = -1, slave = -1;
    char name[128];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return 0;
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    const auto start = Clock::now();
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(master, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
    });
    std::vector<char> buf(65536);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(slave, buf.data(), buf.size());
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    writer.join();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(master);
    ::close(slave);
    return static_cast<double>(got) / s;
}

// Paints of the view and the records they showed; repaints of the whole window (view and
// status bar together: one backing-store flush each).
struct ScreenWatch : QObject {
    const MainWindow* form = nullptr;
    std::vector<Clock::time_point> shownAt; // per record: the first paint showing it
    std::size_t windowRepaints = 0;
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == form) {
            if (e->type() == QEvent::UpdateRequest) ++windowRepaints;
        } else if (e->type() == QEvent::Paint) {
            const auto now = Clock::now();
            while (shownAt.size() < form->records().count())
                shownAt.push_back(now);
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::size_t total = argc > 1 ? std::stoul(argv[1]) : 1'000'000;

    QTemporaryDir dir;
    testsupport::Pty pty;
    if (!testsupport::writeProgramFolder(dir.path(), pty.path())) {
        std::fprintf(stderr, "cannot write the program folder\n");
        return 1;
    }
    MainWindow form(dir.path());
    form.start();
    form.show();
    ScreenWatch watch;
    watch.form = &form;
    form.findChild<RecordView*>("recordView")->viewport()->installEventFilter(&watch);
    form.installEventFilter(&watch);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents();
    if (!form.findChild<SerialLink*>("serialLink")->isOpen()) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }

    // Throughput and memory: frames as fast as the line takes them, first with recording
    // switched off, then on (the default), in the same run.
    const std::string bytes = frames(total);
    const double plain = plainReaderRate(bytes);
    const long rssBefore = rssKiB();
    const long anonBefore = rssAnonKiB();
    const auto throughput = [&](const char* what) {
        const std::size_t first = form.records().count();
        const auto start = Clock::now();
        std::thread writer([&] { pty.write(bytes); });
        while (form.records().count() < first + total &&
               Clock::now() - start < std::chrono::seconds(300))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        writer.join();
        const std::size_t got = form.records().count() - first;
        const double rate = static_cast<double>(got) * 32 / seconds;
        std::printf("throughput, %s: %zu of %zu records in %.2f s: %.1f MB/s, %.0f records/s; "
                    "plain reader of a pseudo-terminal: %.1f MB/s (ratio %.2f); lost: %zu\n",
                    what, got, total, seconds, rate / 1e6, static_cast<double>(got) / seconds,
                    plain / 1e6, rate / plain, total - got);
        return rate;
    };
    auto* record = form.findChild<QAction*>("recordAction");
    record->trigger();
    const double off = throughput("recording off");
    record->trigger();
    const double on = throughput("recording on");
    auto* recorder = form.findChild<Recorder*>("recorder");
    const bool flushed = recorder->flush();
    std::printf("recording on / off: %.2f; every record on the disk: %s\n", on / off,
                flushed ? "yes" : "no");
    const std::size_t got = form.records().count();
    const double processPerRecord = (rssKiB() - rssBefore) * 1024.0 / static_cast<double>(got);
    const double storePerRecord =
        static_cast<double>(form.records().memoryBytes()) / static_cast<double>(got);
    std::printf("memory: process %.1f bytes/record, store %.1f bytes/record (ratio %.2f)\n",
                processPerRecord, storePerRecord, processPerRecord / storePerRecord);
    // The process's own memory: pages of mapped files (the list's own file) are the kernel's
    // cache, which it drops when it needs the room.
    std::printf("memory: process's own (RssAnon) %.1f bytes/record\n",
                (rssAnonKiB() - anonBefore) * 1024.0 / static_cast<double>(got));

    // Latency from a frame's LF to the first paint that shows it, at several paces.
    if (argc > 2 && std::string(argv[2]) == "--no-latency") return 0;
    for (const long baud : {9600L, 115200L, 3000000L}) {
        const std::size_t first = form.records().count();
        const std::size_t frames = baud >= 1000000 ? 20000 : baud >= 100000 ? 1000 : 100;
        std::vector<Clock::time_point> sentAt(frames);
        const auto gap = std::chrono::duration<double>(320.0 / static_cast<double>(baud));
        std::atomic<bool> done{false};
        const std::size_t repaintsBefore = watch.windowRepaints;
        const auto began = Clock::now();
        std::thread paced([&] {
            auto due = Clock::now();
            for (std::size_t i = 0; i < frames; ++i) {
                std::this_thread::sleep_until(due);
                pty.write(testframes::frameOf(testframes::payloadOf(static_cast<unsigned>(i))));
                sentAt[i] = Clock::now();
                due += std::chrono::duration_cast<Clock::duration>(gap);
            }
            done = true;
        });
        while (!done || watch.shownAt.size() < first + frames)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        paced.join();
        const double streamed = std::chrono::duration<double>(Clock::now() - began).count();
        const double repaints =
            static_cast<double>(watch.windowRepaints - repaintsBefore) / streamed;
        std::vector<double> ms;
        for (std::size_t i = 0; i < frames; ++i)
            ms.push_back(
                std::chrono::duration<double, std::milli>(watch.shownAt[first + i] - sentAt[i])
                    .count());
        std::sort(ms.begin(), ms.end());
        std::printf("latency at %ld baud (%zu records): median %.1f ms, 99%% %.1f ms, max %.1f ms; "
                    "window repaints %.1f/s\n",
                    baud, frames, ms[frames / 2], ms[frames * 99 / 100], ms.back(), repaints);
    }
    return 0;
}
