// History serving at a day's scale: a day of a 115200-baud station (31 M records in 24 hourly
// recordings, written straight in the recording line format) served to one viewer through a
// real mosquitto on loopback, page after page. Then a live recording paced as the line brings
// it (360 records a second) is published while the viewer asks again: how far the publisher's
// acknowledged seq lags behind what was recorded, without and with history being served.
//
//   bench_history [--records N] [--dir DIR] [--seconds S] [--rate R] [--nodelay 0|1]
// N defaults to a day (31,000,000; about 2 GB), DIR to a new folder under /tmp, removed after.

#include "publish/BacklogReader.h"
#include "publish/HistoryServer.h"
#include "publish/Publisher.h"

#include "recording/RecordTime.h"
#include "recording/RecordingLine.h"
#include "recording/RecordingNames.h"

#include "HistoryClient.h"
#include "MqttBroker.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// 2026-12-16T00:00:00.000Z
constexpr std::int64_t Day0 = 1797379200000;
constexpr std::int64_t DayMs = 86400000;
constexpr int LinePace = 360; // records a second at 115200 baud, 32 bytes a frame

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::string fullLine(std::int64_t i) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "06/10/31/%02d, %04d.%03d, 12.%04d, 45.3015",
                  static_cast<int>((i / 1000) % 24), static_cast<int>(i % 10000),
                  static_cast<int>(i % 1000), static_cast<int>(i % 10000));
    return buffer;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// count records over a day in 24 hourly files.
bool writeDay(const QString& folder, std::int64_t count) {
    std::vector<char> block;
    block.reserve(8 << 20);
    char line[MaxRecordingLineLength];
    for (int hour = 0; hour < 24; ++hour) {
        const std::int64_t first = count * hour / 24, end = count * (hour + 1) / 24;
        const std::int64_t t = Day0 + first * DayMs / count;
        const QString path = QDir(folder).filePath(recordingFileName(t, QStringLiteral("ttyUSB0")));
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        for (std::int64_t i = first; i < end; ++i) {
            const std::string full = fullLine(i);
            const char* e = writeRecordingLine(Day0 + i * DayMs / count, full, line);
            const char* b = line;
            block.insert(block.end(), b, e);
            if (block.size() > (8 << 20) - 256) {
                if (!writeAll(fd, block.data(), block.size())) return false;
                block.clear();
            }
        }
        const bool ok = writeAll(fd, block.data(), block.size());
        block.clear();
        if (::close(fd) != 0 || !ok) return false;
    }
    return true;
}

// Asks page after page from seq from while keepGoing; returns the records received.
std::int64_t fetch(testsupport::HistoryClient& viewer, std::int64_t from, std::int64_t last,
                   const std::atomic<bool>& keepGoing, bool* complete = nullptr) {
    std::int64_t got = 0;
    std::int64_t expected = from;
    while (keepGoing && from <= last) {
        const auto answer =
            viewer.request("bench", "{\"from\":" + std::to_string(from) + ",\"max\":5000}", 60000);
        if (!answer || answer->records.empty()) break;
        if (answer->field("from") != expected) {
            std::fprintf(stderr, "expected seq %lld, the answer begins at %lld\n",
                         static_cast<long long>(expected),
                         static_cast<long long>(answer->field("from")));
            return got;
        }
        got += static_cast<std::int64_t>(answer->records.size());
        from = expected = answer->field("next");
    }
    if (complete) *complete = from > last;
    return got;
}

struct Lag {
    std::int64_t max = 0;
    double mean = 0;
};

// A live recording at the line's pace for seconds, published; samples written - acknowledged.
Lag paceAndPublish(const QString& folder, Publisher& publisher, std::int64_t& nextRecord,
                   double seconds, std::int64_t firstSeq) {
    const QString path =
        QDir(folder).filePath(QStringLiteral("nivrec-ttyUSB0-20261217T000000Z.txt"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    Lag lag;
    int samples = 0;
    const auto start = Clock::now();
    const std::int64_t startRecord = nextRecord;
    char line[MaxRecordingLineLength];
    std::string bytes;
    while (secondsSince(start) < seconds) {
        const auto due = startRecord + static_cast<std::int64_t>(secondsSince(start) * LinePace);
        bytes.clear();
        for (; nextRecord < due; ++nextRecord) {
            const std::string full = fullLine(nextRecord);
            bytes.append(
                line, writeRecordingLine(Day0 + DayMs + nextRecord * 1000 / LinePace, full, line));
        }
        writeAll(fd, bytes.data(), bytes.size());
        const std::int64_t written = firstSeq + nextRecord;
        const std::int64_t acked = static_cast<std::int64_t>(publisher.acknowledged());
        lag.max = std::max(lag.max, written - acked);
        lag.mean += static_cast<double>(written - acked);
        ++samples;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    lag.mean /= std::max(samples, 1);
    return lag;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::int64_t records = 31000000;
    QString base;
    double seconds = 20;
    int rate = 200000;
    bool nodelay = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--records")
            records = std::atoll(argv[i + 1]);
        else if (a == "--dir")
            base = QString::fromLocal8Bit(argv[i + 1]);
        else if (a == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (a == "--rate")
            rate = std::atoi(argv[i + 1]);
        else if (a == "--nodelay")
            nodelay = std::atoi(argv[i + 1]) != 0;
    }
    QTemporaryDir dir(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/history-bench-XXXXXX")
                                     : base + QStringLiteral("/history-bench-XXXXXX"));
    const QString folder = dir.filePath(QStringLiteral("rec"));
    QDir().mkpath(folder);
    QDir().mkpath(dir.filePath(QStringLiteral("broker")));

    auto t = Clock::now();
    if (!writeDay(folder, records)) {
        std::fprintf(stderr, "cannot write the recordings in %s\n", qPrintable(folder));
        return 1;
    }
    std::printf("wrote %lld records in 24 files in %.1f s\n", static_cast<long long>(records),
                secondsSince(t));

    testsupport::MqttBroker broker(dir.filePath(QStringLiteral("broker")));
    // Without it the broker holds a small message back (Nagle) while its last is unacknowledged:
    // each request-answer round trip then waits for a delayed TCP acknowledgement.
    if (nodelay) broker.addConfig(QStringLiteral("set_tcp_nodelay true\n"));
    broker.start();
    PublisherOptions o;
    o.broker.url.host = "127.0.0.1";
    o.broker.url.port = broker.port();
    o.station = "bench";
    o.folder = folder;
    o.port = QStringLiteral("ttyUSB0");
    o.positionFile = Publisher::positionFile(folder, o.station);
    // Everything recorded so far is acknowledged: the day's records are seqs 1..records.
    QString error;
    PublishPosition end = BacklogReader::endOfNewest(folder, o.port);
    end.seq = static_cast<std::uint64_t>(records);
    if (!savePublishPosition(o.positionFile, end, &error)) return 1;

    HistoryOptions h;
    h.rate = rate;
    HistoryServer server(o, h);
    std::string why;
    if (!server.start(&why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    while (!server.serving())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    testsupport::HistoryClient viewer(broker.port());

    t = Clock::now();
    const auto first = viewer.request("bench", R"({"from":1,"max":1})", 600000);
    std::printf("first answer (counting the day's files): %.2f s\n", secondsSince(t));
    if (!first) return 1;

    std::atomic<bool> keepGoing{true};
    t = Clock::now();
    bool complete = false;
    const std::int64_t served = fetch(viewer, 1, records, keepGoing, &complete);
    const double took = secondsSince(t);
    std::printf("served %lld records (%s) in %.1f s: %.0f records/s (rate bound %d/s, broker "
                "set_tcp_nodelay %s)\n",
                static_cast<long long>(served), complete ? "all, in order" : "INCOMPLETE", took,
                static_cast<double>(served) / took, rate, nodelay ? "true" : "false");

    // Live: publishing at the line's pace, without and then with a viewer asking meanwhile.
    Publisher publisher(o);
    if (!publisher.start(&why)) return 1;
    std::int64_t next = 0;
    const Lag quiet = paceAndPublish(folder, publisher, next, seconds, records);
    std::atomic<std::int64_t> busyServed{0};
    std::thread asking([&] {
        testsupport::HistoryClient other(broker.port());
        while (keepGoing)
            busyServed += fetch(other, 1, records, keepGoing);
    });
    const Lag busy = paceAndPublish(folder, publisher, next, seconds, records);
    keepGoing = false;
    asking.join();
    publisher.stop(5000);
    std::printf("publishing at %d records/s, lag of the acknowledged seq behind the recorded:\n"
                "  without history: max %lld, mean %.1f records\n"
                "  with history served meanwhile (%lld records, %.0f/s): max %lld, mean %.1f "
                "records\n",
                LinePace, static_cast<long long>(quiet.max), quiet.mean,
                static_cast<long long>(busyServed.load()),
                static_cast<double>(busyServed.load()) / seconds, static_cast<long long>(busy.max),
                busy.mean);
    server.stop();
    return 0;
}
