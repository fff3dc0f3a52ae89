// The viewer and the recorder against someone else on the broker, measured from outside: a real
// mosquitto on loopback, the attacker a bare MQTT client in this process, and the victim the real
// program of BUILD_DIR, so that two builds compare. The victim's own memory (RssAnon) is sampled
// every 50 ms, its CPU read from /proc.
//
//   bench_hostile BUILD_DIR [gaps|huge|holes|stations|flood]...   (default: all five)
//
// gaps      a station's window (nivrec --station) on a station of the attacker's making that
//           answers its first history request and no other, and streams records with a seq
//           left out every 1000: the records behind gaps never answered
// huge      the same window, sent ten records of 50 MB among good ones
// holes     the same window on a station that skips every other seq and says each is gone:
//           26,000 holes, the time and CPU they take
// stations  the overview (bench_stations --viewer) while 100,000 stations announce themselves,
//           each with a record
// flood     nivrec-record publishing a line, sent 20 history requests of 50 MB each

#include "recording/RecordTime.h"

#include "Frames.h"
#include "MqttBroker.h"
#include "Pty.h"
#include "RawMqttClient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::RawMqttClient;

constexpr std::int64_t T0 = 1797413400000; // 2026-12-16T09:30:00.000Z

// Reads the file word by word. Since the rest of a line is dropped after a mismatch, the key is
// compared only with the first word of each line and must carry its colon, as in "RssAnon:". A
// process that is gone, or a key not found, gives 0.
long statusKiB(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    long value = 0;
    while (status >> word) {
        if (word == key) {
            status >> value;
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// User and system time of a process so far, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the program's name in parentheses, which may itself hold spaces or a
    // closing parenthesis, so splitting starts behind the last one in the text.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    // Skips the parenthesis and the space behind it, so fields[0] is the third field of the stat
    // line, the state. User and system time, the 14th and 15th, are then fields[11] and
    // fields[12], in clock ticks; hence the check for 13 fields.
    std::size_t at = close + 2;
    while (at < text.size()) {
        // The last field has no space behind it: npos is cut to the text's size, and the next
        // start then lies past the end and stops the loop.
        const std::size_t space = std::min(text.find(' ', at), text.size());
        fields.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    if (fields.size() < 13) return 0;
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The victim's RssAnon, its peak over the samples taken every 50 ms.
class Sampler {
  public:
    explicit Sampler(pid_t pid) : m_pid(pid), m_thread([this] { run(); }) {}
    ~Sampler() {
        // The flag must fall before the join, or run() would never return. The join takes up to
        // one 50 ms sleep.
        m_running = false;
        m_thread.join();
    }
    long peakKiB() const { return m_peak; }
    long nowKiB() const { return statusKiB(m_pid, "RssAnon:"); }

  private:
    void run() {
        while (m_running) {
            // Only this thread writes the peak, so reading, comparing and storing need no further
            // lock. The 0 read once the process has ended leaves the peak as it was; a rise and
            // fall between two samples is missed.
            m_peak = std::max<long>(m_peak, statusKiB(m_pid, "RssAnon:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    pid_t m_pid;
    std::atomic<bool> m_running{true};
    std::atomic<long> m_peak{0};
    // Has to stay the last member: the thread starts while the members are being initialised and
    // reads the pid, the flag and the peak at once.
    std::thread m_thread;
};

std::string line(std::uint64_t seq) {
    return "06/10/31/07, " + std::to_string(1000 + seq) + ".567, 12.3456, 45.3015";
}

// The time is T0 plus seq milliseconds, so it rises with seq. A pad adds one more field of that
// many x characters to the line; nothing in the text needs escaping in JSON.
std::string record(std::uint64_t seq, std::size_t pad = 0) {
    std::string l = line(seq);
    if (pad > 0) l += ", " + std::string(pad, 'x');
    return "{\"seq\":" + std::to_string(seq) + ",\"time\":\"" +
           recordTimeText(T0 + static_cast<std::int64_t>(seq)) + "\",\"line\":\"" + l +
           "\",\"values\":[1,2,3]}";
}

// The 3 stands for the key's two quotes and the colon. In {"from":12} the quoted key is found at
// 1, and 1 + 4 + 3 = 8 is where the 12 begins. A missing key gives 0, which holes() relies on to
// tell an open request from a gap.
std::uint64_t numberAfter(const std::string& text, const std::string& key) {
    const std::size_t at = text.find("\"" + key + "\":");
    return at == std::string::npos ? 0
                                   : std::strtoull(text.c_str() + at + key.size() + 3, nullptr, 10);
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    testsupport::waitForExit(pid);
}

// A station of the attacker's making: online by its retained status; its first history request
// answered "nothing yet", the others as answer() says (empty: not at all).
class FakeStation : public RawMqttClient {
  public:
    using Answer = std::function<std::string(std::uint64_t from, std::uint64_t to)>;
    FakeStation(int port, Answer answer) : RawMqttClient(port), m_answer(std::move(answer)) {
        // The handler is set before the subscription below, so that the first request cannot come
        // in unhandled. An empty Answer leaves the text empty and nothing is sent, which is how
        // gaps() and huge() keep the viewer waiting.
        onMessage([this](RawMqttClient& self, const Message& m) {
            std::string a;
            if (m.payload.find("\"start\"") != std::string::npos) {
                a = R"({"from":1,"count":0,"next":1,"newest":0})";
                m_started = true;
            } else if (m_answer) {
                a = m_answer(numberAfter(m.payload, "from"), numberAfter(m.payload, "to"));
            }
            if (!a.empty()) {
                // The answer goes to the topic the request names and carries its correlation data
                // back, which is how the asker can match the two. It is not retained, unlike the
                // status.
                self.send(m.responseTopic, a, {{}, m.correlation, false});
                ++m_answered;
            }
        });
        if (!publish("nivrec/fake/status", "online", {{}, {}, true}) ||
            !subscribe("nivrec/fake/history"))
            throw std::runtime_error("the fake station cannot reach the broker");
    }
    bool started() const { return m_started; }
    std::uint64_t answered() const { return m_answered; }
    // Sends records, waiting for the broker every 500 so that they never pile up here.
    void records(const std::vector<std::uint64_t>& seqs, std::size_t pad = 0) {
        for (std::size_t i = 0; i < seqs.size(); ++i) {
            const std::string payload = record(seqs[i], pad);
            // Waits at the 500th, 1000th and so on of a call, so a shorter list without padding is
            // sent with no wait at all. Padded records wait one by one, which keeps a single large
            // payload under way at a time.
            if (i % 500 == 499 || pad > 0)
                publish("nivrec/fake/records", payload);
            else
                send("nivrec/fake/records", payload);
        }
    }

  private:
    Answer m_answer;
    std::atomic<bool> m_started{false};
    std::atomic<std::uint64_t> m_answered{0};
};

pid_t startViewer(const QString& build, int port, const QString& dir) {
    // The environment is set in this process for the program it spawns, so it must come before the
    // spawn. The offscreen platform needs no display, and the configuration folder lies in the
    // run's own temporary directory, away from the user's settings.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", QDir(dir).filePath(QStringLiteral("config")).toLocal8Bit());
    return testsupport::spawnProcess(
        QDir(build).filePath(QStringLiteral("app/nivrec")),
        {QStringLiteral("--station"), QStringLiteral("mqtt://127.0.0.1:%1/fake").arg(port)},
        QDir(dir).filePath(QStringLiteral("viewer.out")));
}

// The limit counts the sleeps, not the clock, so the real wait can be somewhat longer than ms. The
// condition is asked once more at the end, so one that came true during the last sleep still
// counts; it may be called again after being true.
bool waitUntil(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms && !done(); waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
}

void gaps(const QString& build, testsupport::MqttBroker& broker, const QString& dir) {
    FakeStation fake(broker.port(), {});
    const pid_t viewer = startViewer(build, broker.port(), dir);
    Sampler sampler(viewer);
    if (!waitUntil([&] { return fake.started(); }, 20000)) std::printf("gaps: no request came\n");
    // Lets the viewer settle after its first request, so that start-up memory and CPU fall into
    // the baseline and not into the figures.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long before = sampler.nowKiB();
    const double cpu0 = cpuSeconds(viewer);
    const auto start = Clock::now();
    std::uint64_t seq = 1, sent = 0;
    while (Clock::now() - start < std::chrono::seconds(15)) {
        std::vector<std::uint64_t> seqs;
        // Of 5000 seqs the five multiples of 1000 are left out, so a batch sends 4995 records. seq
        // runs on across batches, and the 15 s are checked only between them.
        for (int i = 0; i < 5000; ++i, ++seq)
            if (seq % 1000 != 0) seqs.push_back(seq);
        fake.records(seqs);
        sent += seqs.size();
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("gaps: %llu records with a seq left out every 1000 in 15 s, none answered: viewer "
                "RssAnon %ld KiB before, peak %ld KiB, %ld KiB at the end; CPU %.1f s\n",
                static_cast<unsigned long long>(sent), before, sampler.peakKiB(), sampler.nowKiB(),
                cpuSeconds(viewer) - cpu0);
    stop(viewer);
}

void huge(const QString& build, testsupport::MqttBroker& broker, const QString& dir) {
    FakeStation fake(broker.port(), {});
    const pid_t viewer = startViewer(build, broker.port(), dir);
    Sampler sampler(viewer);
    waitUntil([&] { return fake.started(); }, 20000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long before = sampler.nowKiB();
    fake.records({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // The seqs run from 1 to 30 without a break, the large ones being 11 to 20. A viewer that
    // drops those is left with a gap there, which this station never fills as it answers only the
    // first request.
    for (std::uint64_t s = 11; s <= 20; ++s)
        fake.records({s}, 50 << 20);
    fake.records({21, 22, 23, 24, 25, 26, 27, 28, 29, 30});
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::printf("huge: ten records of 50 MB among 20 good ones: viewer RssAnon %ld KiB before, "
                "peak %ld KiB, %ld KiB at the end\n",
                before, sampler.peakKiB(), sampler.nowKiB());
    stop(viewer);
}

void holes(const QString& build, testsupport::MqttBroker& broker, const QString& dir) {
    // The odd seqs 1 to 52001 are sent, 26,001 records, which leaves the 26,000 even ones from 2
    // to 52000 as holes between them.
    constexpr std::uint64_t Holes = 26000, Last = 2 * Holes + 1;
    // Declared before the station, whose handler holds a reference to it, so that it outlives the
    // station. Atomic because the handler counts while waitUntil() reads.
    std::atomic<std::uint64_t> gone{0};
    FakeStation fake(broker.port(), [&gone](std::uint64_t from, std::uint64_t to) {
        // A request without "to" reads as to = 0 and ends here: from 7 is answered with count 0
        // and next 7, so the viewer is told of nothing beyond where it stands.
        if (from == 0 || to < from) // not a gap: nothing more
            return "{\"from\":" + std::to_string(std::max<std::uint64_t>(from, 1)) +
                   ",\"count\":0,\"next\":" + std::to_string(std::max<std::uint64_t>(from, 1)) +
                   ",\"newest\":" + std::to_string(Last) + "}";
        ++gone;
        // For the hole at 2 the request has from and to both 2; the answer has from and next 3,
        // count 0 and gone [2,2], so the viewer can go on behind it.
        return "{\"from\":" + std::to_string(to + 1) +
               ",\"count\":0,\"next\":" + std::to_string(to + 1) +
               ",\"newest\":" + std::to_string(Last) + ",\"gone\":[" + std::to_string(from) + "," +
               std::to_string(to) + "]}";
    });
    const pid_t viewer = startViewer(build, broker.port(), dir);
    Sampler sampler(viewer);
    waitUntil([&] { return fake.started(); }, 20000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpu0 = cpuSeconds(viewer);
    const auto start = Clock::now();
    std::vector<std::uint64_t> seqs;
    for (std::uint64_t s = 1; s <= Last; s += 2)
        seqs.push_back(s);
    fake.records(seqs);
    // Ends as soon as enough gaps are answered, or after about three minutes, when the line
    // printed shows fewer than 26,000. The time measured includes sending the records.
    waitUntil([&] { return gone >= Holes; }, 180000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("holes: %llu of %llu holes told in %.1f s; viewer CPU %.1f s (%.0f %% of a core), "
                "RssAnon peak %ld KiB\n",
                static_cast<unsigned long long>(gone.load()),
                static_cast<unsigned long long>(Holes), seconds, cpuSeconds(viewer) - cpu0,
                (cpuSeconds(viewer) - cpu0) / seconds * 100, sampler.peakKiB());
    stop(viewer);
}

void stations(const QString& build, testsupport::MqttBroker& broker, const QString& dir) {
    constexpr int Stations = 100000, Seconds = 40;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const pid_t viewer = testsupport::spawnProcess(
        QDir(build).filePath(QStringLiteral("bench/bench_stations")),
        {QStringLiteral("--viewer"), QString::number(broker.port()), QString::number(Seconds)},
        QDir(dir).filePath(QStringLiteral("overview.out")));
    Sampler sampler(viewer);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long before = sampler.nowKiB();
    RawMqttClient attacker(broker.port());
    const auto start = Clock::now();
    for (int i = 0; i < Stations; ++i) {
        // Starting at 100000 gives all names six digits, s100000 to s199999, so the topics are
        // equally long.
        const std::string name = "nivrec/s" + std::to_string(100000 + i);
        attacker.send(name + "/status", "online", {{}, {}, true});
        if (i % 500 == 499)
            attacker.publish(name + "/records", record(1));
        else
            attacker.send(name + "/records", record(1));
    }
    const double sending = std::chrono::duration<double>(Clock::now() - start).count();
    // The CPU is read over a window of its own, from 3 s to 8 s after the last message, to show
    // whether the overview comes to rest. 2.5 s of CPU in those 5 s would print as 50 %.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpu0 = cpuSeconds(viewer);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double cpuAfter = (cpuSeconds(viewer) - cpu0) / 5 * 100;
    std::printf("stations: %d stations, each with its status and a record, sent in %.1f s: "
                "overview RssAnon %ld KiB before, peak %ld KiB, %ld KiB at the end; CPU %.0f %% of "
                "a core 3 s after the last\n",
                Stations, sending, before, sampler.peakKiB(), sampler.nowKiB(), cpuAfter);
    stop(viewer);
}

void flood(const QString& build, testsupport::MqttBroker& broker, const QString& dir) {
    testsupport::Pty line;
    const QString folder = QDir(dir).filePath(QStringLiteral("recordings"));
    QDir().mkpath(folder);
    const pid_t recorder = testsupport::spawnProcess(
        QDir(build).filePath(QStringLiteral("tools/record/nivrec-record")),
        {QStringLiteral("--recordings"), folder, QStringLiteral("--publish"),
         QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), QStringLiteral("--station"),
         QStringLiteral("lab"), line.path()},
        QDir(dir).filePath(QStringLiteral("recorder.out")));
    Sampler sampler(recorder);
    std::string frames;
    for (unsigned i = 0; i < 1000; ++i)
        frames += testframes::frameOf(testframes::payloadOf(i));
    line.write(QByteArray::fromStdString(frames));
    RawMqttClient attacker(broker.port());
    // Subscribed before the first request, so that no answer is missed: the count printed at the
    // end is of the messages received, and the reply topics 0 to 19 below all fall under this
    // filter.
    attacker.subscribe("nivrec-reply/attacker/#");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long before = sampler.nowKiB();
    const std::string padded =
        R"({"from":1,"max":5000,"pad":")" + std::string(50 << 20, 'x') + R"("})";
    for (int i = 0; i < 20; ++i)
        attacker.publish("nivrec/lab/history", padded,
                         {"nivrec-reply/attacker/" + std::to_string(i), "c", false});
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::printf("flood: 20 history requests of 50 MB: recorder RssAnon %ld KiB before, peak %ld "
                "KiB, %ld KiB at the end; %zu answered\n",
                before, sampler.peakKiB(), sampler.nowKiB(), attacker.messages().size());
    stop(recorder);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: bench_hostile BUILD_DIR [gaps|huge|holes|stations|flood]...\n");
        return 2;
    }
    const QString build = QString::fromLocal8Bit(argv[1]);
    std::vector<std::string> chosen(argv + 2, argv + argc);
    if (chosen.empty()) chosen = {"gaps", "huge", "holes", "stations", "flood"};
    for (const std::string& name : chosen) {
        // Each run gets a new folder and broker, so the retained statuses of one, 100,000 of them
        // in stations(), cannot reach the next. The folder is declared first and so is removed
        // only after the broker is destroyed.
        QTemporaryDir dir;
        testsupport::MqttBroker broker(dir.path());
        // Without it the broker may hold small messages back until earlier ones are acknowledged,
        // and the many short round trips of holes() would measure that delay instead of the
        // viewer.
        broker.addConfig(QStringLiteral("set_tcp_nodelay true\n"));
        broker.start();
        if (name == "gaps") gaps(build, broker, dir.path());
        if (name == "huge") huge(build, broker, dir.path());
        if (name == "holes") holes(build, broker, dir.path());
        if (name == "stations") stations(build, broker, dir.path());
        if (name == "flood") flood(build, broker, dir.path());
        // Output to a pipe or file is buffered; this shows a run's figures before the next one,
        // which can take minutes.
        std::fflush(stdout);
    }
    return 0;
}
