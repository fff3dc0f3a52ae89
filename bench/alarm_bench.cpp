// How soon the no-data alarm goes up once a real sender stops: a pseudo-terminal fed at a pace,
// then silent, a capture session reading it as the window does (shown) and as nivrec-record does
// (relaxed), with the limit set for the port and derived from the pace. Prints, for each run, how
// long after the set time (the last record's write plus the limit) the alarm went up, and how
// long after the session's own deadline (the moment it took the last record plus the limit).

#include "capture/CaptureSession.h"
#include "serial/SerialLink.h"

#include "Frames.h"
#include "Pty.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Run {
    const char* name;
    bool relaxed;
    std::int64_t setMs;   // for the port; 0: from the pace
    std::int64_t everyMs; // the sender's pace
    int records;
};

struct Result {
    std::int64_t limitMs;
    std::int64_t afterSetTime; // fired - (last write + limit)
    std::int64_t afterDeadline;
};

Result measure(const Run& run) {
    testsupport::Pty pty;
    QTemporaryDir dir;
    LineSettings settings;
    settings.recordingsFolder = dir.filePath(QStringLiteral("recordings"));
    CaptureSession session(settings);
    session.link().setPort(pty.path());
    session.link().setBaudRate(9600);
    session.link().setRelaxed(run.relaxed);
    session.setNoDataLimit(run.setMs);
    session.open();

    std::atomic<std::int64_t> lastWrite{0};
    std::thread sender([&] {
        const std::int64_t start = steadyMs();
        for (int n = 0; n < run.records; ++n) {
            while (steadyMs() < start + n * run.everyMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            pty.write(testframes::frameOf(testframes::payloadOf(static_cast<unsigned>(n))));
            lastWrite = steadyMs();
        }
    });

    Result result{};
    QEventLoop loop;
    QObject::connect(
        &session, &CaptureSession::dataStateChanged, &loop, [&](bool stale, qint64 silentMs) {
            if (!stale || session.counters().goodFrames < static_cast<std::uint64_t>(run.records))
                return; // the default limit of the first records, before the pace
            const std::int64_t now = steadyMs();
            result.limitMs = session.dataWatch().limitMs();
            result.afterSetTime = now - (lastWrite + result.limitMs);
            result.afterDeadline = silentMs - result.limitMs;
            loop.quit();
        });
    loop.exec();
    sender.join();
    session.close();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const Run runs[] = {
        {"shown, set 5 s, a record every 100 ms", false, 5000, 100, 20},
        {"minimized, set 5 s, a record every 100 ms", true, 5000, 100, 20},
        {"shown, from the pace, a record every 700 ms", false, 0, 700, 12},
        {"minimized, from the pace, a record every 700 ms", true, 0, 700, 12},
    };
    std::int64_t worst = 0;
    for (const Run& run : runs)
        for (int i = 0; i < repeats; ++i) {
            const Result r = measure(run);
            worst = std::max(worst, r.afterSetTime);
            std::printf("%s: limit %lld ms, alarm %lld ms after the set time (%lld ms after the "
                        "session's deadline)\n",
                        run.name, static_cast<long long>(r.limitMs),
                        static_cast<long long>(r.afterSetTime),
                        static_cast<long long>(r.afterDeadline));
            std::fflush(stdout);
        }
    std::printf("latest alarm: %lld ms after its set time\n", static_cast<long long>(worst));
    return 0;
}
