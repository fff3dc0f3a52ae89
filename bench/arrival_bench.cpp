// How close each record's arrival time comes to the moment its line feed was written: a sender
// at 115200 baud pace into a pseudo-terminal, a capture session reading it as the window does
// shown and minimized (relaxed). Prints the median, 99th percentile and largest difference.

#include "capture/CaptureSession.h"
#include "capture/RecordConsumer.h"
#include "serial/SerialLink.h"

#include "PacedRecords.h"
#include "Pty.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Times : RecordConsumer {
    std::vector<std::int64_t> ms;
    void recordArrived(std::int64_t utcMs, std::string_view) override { ms.push_back(utcMs); }
};

void measure(bool relaxed, int count) {
    testsupport::Pty pty;
    QTemporaryDir dir;
    LineSettings settings;
    settings.recordingsFolder = dir.filePath(QStringLiteral("recordings"));
    CaptureSession session(settings);
    Times times;
    session.setConsumer(&times);
    session.link().setPort(pty.path());
    session.link().setBaudRate(115200);
    session.link().setRelaxed(relaxed);
    session.open();
    testsupport::PacedRecords sender(pty, count, 115200);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (times.ms.size() >= static_cast<std::size_t>(count)) loop.quit();
    });
    poll.start(10);
    loop.exec();
    const std::vector<std::int64_t>& sent = sender.sentUs();
    std::vector<std::int64_t> errors;
    for (int n = 0; n < count; ++n)
        errors.push_back(std::abs(times.ms[static_cast<std::size_t>(n)] -
                                  sent[static_cast<std::size_t>(n)] / 1000));
    std::sort(errors.begin(), errors.end());
    std::printf("arrival time at 115200 baud, %s (%d records): median %lld ms, 99%% %lld ms, "
                "max %lld ms\n",
                relaxed ? "minimized" : "shown", count,
                static_cast<long long>(errors[errors.size() / 2]),
                static_cast<long long>(errors[errors.size() * 99 / 100]),
                static_cast<long long>(errors.back()));
    session.close();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (const bool relaxed : {false, true})
        measure(relaxed, 3600); // 10 s of the line
    return 0;
}
