// N stations publishing at 115200 baud's pace (32-byte frames: 360 records a second each) into
// one local mosquitto, and a viewer process with the overview and three station windows open
// (offscreen), opened 2 s in, each from the station's current recording (its history, then
// live): whether each window got every seq once, in order, and the CPU the viewer and the broker
// used (from /proc/PID/stat).
//
//   bench_stations [STATIONS [SECONDS]]     (default 50 stations, 60 s)

#include "forms/Application.h"
#include "forms/OpenStationDialog.h"
#include "forms/StationWindow.h"
#include "forms/StationsWindow.h"
#include "publish/HistoryServer.h"
#include "publish/Publisher.h"
#include "recording/RecordTime.h"
#include "recording/RecordingNames.h"

#include "MqttBroker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A byte takes 10 bits on the line, so a 32-byte frame takes 320 and 115200 / 320 is exactly 360.
constexpr int RecordsPerSecond = 115200 / (32 * 10);
constexpr int Watched = 3;

// The text carries i as 1000 + i, right after a prefix of 13 characters. runViewer cuts at that
// offset to get i back and compares whole lines with this function's result, so the two have to
// change together.
std::string fullLine(long i) {
    return "06/10/31/07, " + std::to_string(1000 + i) + ".567, 12.3456, 45.3015";
}

QString stationName(int i) {
    return QStringLiteral("bench-%1").arg(i, 2, 10, QLatin1Char('0'));
}

// User and system time of a process so far, in seconds.
double cpuSeconds(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = f.readAll();
    // The process name stands in parentheses and may itself hold spaces, so fields are counted
    // from the last closing one. The list then begins at the third field of stat, the state, which
    // puts user time (field 14) at index 11 and system time (field 15) at index 12.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Both times are in clock ticks: at 100 ticks a second, 250 of user and 50 of system time make
    // 3.0 s.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

pid_t brokerPid(const QString& dir) {
    // The broker is known by its configuration file's path, which lies in this run's own temporary
    // folder, so another mosquitto on the machine is not taken for it. Entries that are not
    // processes have no cmdline to open and are passed over; 0 means that none matched.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (f.open(QIODevice::ReadOnly) &&
            f.readAll().contains(dir.toLocal8Bit() + "/mosquitto.conf"))
            return entry.toInt();
    }
    return 0;
}

// The viewer: the overview and three station windows, as a user opens them. After seconds it
// says, for each window, which seqs it holds and whether they run without a gap or a repeat.
int runViewer(int argc, char** argv) {
    Application app(argc, argv);
    // The arguments are those main puts together: --viewer, the broker's port, the seconds to run,
    // then one station name for each window.
    const int port = std::atoi(argv[2]);
    const int seconds = std::atoi(argv[3]);
    const BrokerFields fields{QStringLiteral("mqtt://127.0.0.1:%1").arg(port), {}, {}};
    StationsWindow::openWindow(fields);
    std::vector<StationWindow*> windows;
    BrokerSettings broker;
    broker.url.host = "127.0.0.1";
    broker.url.port = port;
    for (int i = 4; i < argc; ++i)
        windows.push_back(StationWindow::openWindow(broker, argv[i], {}));
    // The lambda holds windows by reference, which works because exec() below runs it while this
    // function's frame still stands.
    QTimer::singleShot(seconds * 1000, &app, [&] {
        for (StationWindow* w : windows) {
            const RecordStore& r = w->records();
            long first = -1;
            bool inOrder = r.count() > 0;
            // For a first line with 1005.567 after the prefix, atol stops at the point and gives
            // 1005, so first is 5. Seqs count from 1, so it is printed as seq 6.
            if (inOrder) first = std::atol(std::string(r.fullLine(0).substr(13)).c_str()) - 1000;
            // Each line must equal the text expected at its place, so a gap, a repeat or a swap
            // ends the loop with inOrder false. A window with no records also counts as NO.
            for (std::size_t k = 0; inOrder && k < r.count(); ++k)
                inOrder = r.fullLine(k) == fullLine(first + static_cast<long>(k));
            std::printf("viewer %s: seqs %ld..%ld (%zu records), every seq once in order: %s%s%s\n",
                        w->feed().station().c_str(), first + 1,
                        first + static_cast<long>(r.count()), r.count(), inOrder ? "yes" : "NO",
                        w->holeNotice().isEmpty() ? "" : "; ",
                        w->holeNotice().toLocal8Bit().constData());
        }
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    // The benchmark starts its own program again as the viewer, so this has to come before
    // anything makes a broker or stations.
    if (argc >= 4 && std::string(argv[1]) == "--viewer") return runViewer(argc, argv);
    const int stations = argc > 1 ? std::atoi(argv[1]) : 50;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    QTemporaryDir dir;
    testsupport::MqttBroker broker(dir.path());
    broker.start();
    const pid_t brokerProcess = brokerPid(dir.path());

    // The stations: a recordings folder each, written at the line's pace, and its publisher.
    const std::int64_t t0 = QDateTime::currentMSecsSinceEpoch();
    std::vector<std::unique_ptr<Publisher>> publishers;
    std::vector<std::unique_ptr<HistoryServer>> histories;
    std::vector<QString> files;
    for (int i = 0; i < stations; ++i) {
        const QString folder = QDir(dir.path()).filePath(stationName(i));
        QDir().mkpath(folder);
        files.push_back(QDir(folder).filePath(recordingFileName(t0, QStringLiteral("tty"))));
        // The recording is created empty here, before its publisher starts; the writer thread
        // later opens it to append.
        QFile(files.back()).open(QIODevice::WriteOnly);
        PublisherOptions o;
        o.broker.url.host = "127.0.0.1";
        o.broker.url.port = broker.port();
        o.station = stationName(i).toStdString();
        o.folder = folder;
        o.port = QStringLiteral("tty");
        o.positionFile = Publisher::positionFile(folder, o.station);
        QString error;
        // The position file is there, holding a default position, before the publisher and the
        // history server are made from the same options.
        savePublishPosition(o.positionFile, {}, &error);
        publishers.push_back(std::make_unique<Publisher>(o));
        histories.push_back(std::make_unique<HistoryServer>(o, HistoryOptions{}));
        std::string why;
        if (!publishers.back()->start(&why) || !histories.back()->start(&why)) {
            std::fprintf(stderr, "bench_stations: %s\n", why.c_str());
            return 1;
        }
    }
    std::atomic<bool> writing{true};
    // Set by the writer after a batch has gone to every station's file. The final figure is read
    // after the join, when it can no longer move.
    std::atomic<long> written{0}; // records per station so far
    std::thread writer([&] {
        std::vector<std::unique_ptr<QFile>> out;
        for (const QString& f : files) {
            out.push_back(std::make_unique<QFile>(f));
            // Unbuffered, so each batch reaches the file at once, where the publishers can find
            // it, instead of waiting in this process.
            out.back()->open(QIODevice::Append | QIODevice::Unbuffered);
        }
        const auto start = std::chrono::steady_clock::now();
        long n = 0;
        std::string text;
        while (writing) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // What is due follows from the time since the start, not from the number of sleeps, so
            // a late wake is made up in the next batch. After 20 ms, 7 records are due (7.2 cut
            // down); after 40 ms, 14, so the second batch is records 7 to 13.
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const long due = static_cast<long>(elapsed * RecordsPerSecond);
            for (auto& f : out) {
                text.clear();
                // n moves on only after the loop over the files, so every station gets the same
                // records. The time multiplies first to keep the milliseconds: record 7 lies 19 ms
                // after t0 and record 360 exactly 1000 ms.
                for (long i = n; i < due; ++i)
                    text += recordTimeText(t0 + i * 1000 / RecordsPerSecond) + "\t" + fullLine(i) +
                            "\r\n";
                f->write(text.data(), static_cast<qint64>(text.size()));
            }
            n = due;
            written = n;
        }
    });

    // At 360 records a second, about 720 a station are written before the viewer starts, which
    // gives its windows a history to fetch as well as live records.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    QStringList args{QStringLiteral("--viewer"), QString::number(broker.port()),
                     QString::number(seconds)};
    for (int i = 0; i < Watched && i < stations; ++i)
        args << stationName(i);
    // Set before the viewer is spawned, as Qt reads it when the application object is made; this
    // process makes none.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString viewerOut = QDir(dir.path()).filePath(QStringLiteral("viewer.out"));
    const pid_t viewer =
        testsupport::spawnProcess(QString::fromLocal8Bit(argv[0]), args, viewerOut);
    // CPU measured from 5 s on, after the windows came up, to 3 s before the viewer looks.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double viewerStart = cpuSeconds(viewer), brokerStart = cpuSeconds(brokerProcess),
                 stationsStart = cpuSeconds(::getpid());
    const auto measureStart = std::chrono::steady_clock::now();
    // The 8 is the 5 s already waited and the 3 s left for the last records: a run of 60 s
    // measures about 52 s. SECONDS therefore has to be more than 8, as the percentages divide by
    // this span.
    std::this_thread::sleep_for(std::chrono::seconds(seconds - 8));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - measureStart).count();
    // Percent of one core, so a process busy on several threads can pass 100: 13 s of CPU time in
    // 52 s is 25%.
    const double viewerCpu = (cpuSeconds(viewer) - viewerStart) / wall * 100;
    const double brokerCpu = (cpuSeconds(brokerProcess) - brokerStart) / wall * 100;
    const double stationsCpu = (cpuSeconds(::getpid()) - stationsStart) / wall * 100;
    // Starting from the largest value lets the first publisher's count replace it.
    std::uint64_t least = UINT64_MAX, sum = 0;
    for (const auto& p : publishers) {
        least = std::min(least, p->acknowledged());
        sum += p->acknowledged();
    }
    writing = false; // the last records have 3 s to reach the windows
    writer.join();
    // The viewer's report is complete only once it has exited, so its output is read after this.
    testsupport::waitForExit(viewer);

    std::printf("%d stations at %d records/s each (%d records/s into the broker), %d s\n", stations,
                RecordsPerSecond, stations * RecordsPerSecond, seconds);
    // The same number serves twice: records are numbered from 0 and seqs from 1, so the count is
    // also the last seq.
    std::printf("written: %ld records per station (last seq %ld)\n", written.load(),
                written.load());
    std::printf("acknowledged by the broker when the viewer looked: least %llu, mean %llu a "
                "station (the stations' process used %.1f%% of a core)\n",
                static_cast<unsigned long long>(least),
                static_cast<unsigned long long>(sum / publishers.size()), stationsCpu);
    QFile out(viewerOut);
    // The viewer's output may hold other messages too; only its report lines, which start with
    // this word, are passed on.
    if (out.open(QIODevice::ReadOnly))
        for (const QByteArray& line : out.readAll().split('\n'))
            if (line.startsWith("viewer ")) std::printf("%s\n", line.constData());
    std::printf("viewer CPU: %.1f%% of a core (overview and %d station windows)\n", viewerCpu,
                Watched);
    std::printf("broker CPU: %.1f%% of a core\n", brokerCpu);
    histories.clear();
    for (auto& p : publishers)
        p->stop();
    return 0;
}
