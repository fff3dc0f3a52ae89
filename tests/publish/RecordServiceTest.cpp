// nivrec-record as systemd runs it: NOTIFY_SOCKET names a real AF_UNIX datagram socket the
// test binds, WATCHDOG_USEC asks for pings, and what the recorder says there is checked with
// the sender's credentials, as the service manager checks them.

#include "RecordToolFixture.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace recordtool;

// One datagram: who sent it and its lines ("READY=1", "STATUS=...").
struct Notice {
    pid_t pid = 0;
    std::vector<std::string> fields;

    bool has(const std::string& field) const {
        for (const std::string& f : fields)
            if (f == field) return true;
        return false;
    }
    // The value of STATUS=, or "" when it has none.
    std::string status() const {
        for (const std::string& f : fields)
            if (f.rfind("STATUS=", 0) == 0) return f.substr(7);
        return {};
    }
};

// The service manager's end of the protocol: a bound datagram socket that asks the kernel for
// each sender's credentials.
class NotifySocket {
  public:
    explicit NotifySocket(const QString& path) : m_path(path) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        const int on = 1;
        if (m_fd < 0 || name.size() >= static_cast<int>(sizeof address.sun_path))
            throw std::runtime_error("no socket for " + path.toStdString());
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::setsockopt(m_fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0)
            throw std::runtime_error(std::string("cannot bind the notify socket: ") +
                                     std::strerror(errno));
    }
    ~NotifySocket() { ::close(m_fd); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    const QString& path() const { return m_path; }

    // Everything received so far, in order.
    const std::vector<Notice>& notices() {
        for (;;) {
            char data[4096];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
            iovec io{data, sizeof data};
            msghdr message{};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(m_fd, &message, 0);
            if (n < 0) break;
            Notice notice;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                    ucred credentials{};
                    std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
                    notice.pid = credentials.pid;
                }
            const std::string text(data, static_cast<std::size_t>(n));
            for (std::size_t at = 0; at < text.size();) {
                std::size_t end = text.find('\n', at);
                if (end == std::string::npos) end = text.size();
                if (end > at) notice.fields.push_back(text.substr(at, end - at));
                at = end + 1;
            }
            m_notices.push_back(notice);
        }
        return m_notices;
    }
    std::size_t count(const std::string& field) {
        std::size_t n = 0;
        for (const Notice& notice : notices())
            n += notice.has(field) ? 1 : 0;
        return n;
    }
    std::string lastStatus() {
        std::string status;
        for (const Notice& notice : notices())
            if (!notice.status().empty()) status = notice.status();
        return status;
    }
    bool statusBecomes(const std::string& status) {
        return waitUntil([&] { return lastStatus() == status; });
    }

  private:
    QString m_path;
    int m_fd = -1;
    std::vector<Notice> m_notices;
};

class RecordService : public RecordTool {
  protected:
    QProcessEnvironment serviceEnvironment(const char* watchdogUsec = "200000") const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NOTIFY_SOCKET"), notify.path());
        env.remove(QStringLiteral("WATCHDOG_USEC"));
        env.remove(QStringLiteral("WATCHDOG_PID"));
        if (watchdogUsec) env.insert(QStringLiteral("WATCHDOG_USEC"), QLatin1String(watchdogUsec));
        return env;
    }
    QProcess& serve(const QStringList& extra, const QString& port,
                    const std::function<void()>& inChild = {}) {
        return run(QStringList{QStringLiteral("--recordings"), recordings()} + extra +
                       QStringList{port},
                   serviceEnvironment(), inChild);
    }
    bool readySaid() {
        return waitUntil([&] { return notify.count("READY=1") == 1; });
    }
    std::string readyStatus() {
        for (const Notice& notice : notify.notices())
            if (notice.has("READY=1")) return notice.status();
        return {};
    }
    std::string recordingFile() const {
        const QStringList files =
            QDir(recordings()).entryList({QStringLiteral("nivrec-*.txt")}, QDir::Files);
        return files.size() == 1 ? recordings().toStdString() + "/" + files[0].toStdString()
                                 : std::string();
    }
    // Every notice came from the recorder's own process, as NotifyAccess=main wants, and
    // STOPPING=1 was its last word.
    void expectFromItselfEndingInStopping(pid_t recorder) {
        const std::vector<Notice>& notices = notify.notices();
        ASSERT_FALSE(notices.empty());
        for (const Notice& notice : notices)
            EXPECT_EQ(notice.pid, recorder);
        EXPECT_TRUE(notices.back().has("STOPPING=1"));
        EXPECT_EQ(notify.count("STOPPING=1"), 1u);
        EXPECT_EQ(notices.back().status().rfind("stopping: writing the last records, ", 0), 0u)
            << notices.back().status();
    }

    NotifySocket notify{dir.filePath(QStringLiteral("notify"))};
};

TEST_F(RecordService, SaysReadyWhatItRecordsPingsTheWatchdogAndStopping) {
    testsupport::MqttBroker broker(dir.path());
    broker.start();
    QProcess& recorder = serve(publishTo(broker), pty.path());
    ASSERT_TRUE(readySaid()) << errors();
    const std::string publishing =
        "; Publishing to mqtt://127.0.0.1:" + std::to_string(broker.port()) + ": ";
    EXPECT_EQ(readyStatus().rfind("recording " + pty.path().toStdString() + " into " +
                                      recordings().toStdString() + ", 0 records" + publishing,
                                  0),
              0u)
        << readyStatus();

    feed(0, 5);
    ASSERT_TRUE(recorded(5));
    ASSERT_TRUE(notify.statusBecomes("recording " + pty.path().toStdString() + " into " +
                                     recordingFile() + ", 5 records" + publishing + "connected"))
        << notify.lastStatus();
    // Half of WATCHDOG_USEC apart, from the event loop: at least three while it ran.
    ASSERT_TRUE(waitUntil([&] { return notify.count("WATCHDOG=1") >= 3; })) << errors();

    const auto pid = static_cast<pid_t>(recorder.processId());
    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitCode(), 0) << errors();
    expectFromItselfEndingInStopping(pid);
    EXPECT_NE(notify.notices().back().status().find(", 5 records"), std::string::npos);
}

TEST_F(RecordService, SaysItWaitsForItsPortAndWhenTheLineIsLost) {
    const QString link = dir.filePath(QStringLiteral("line"));
    const std::string port = link.toStdString();
    QProcess& recorder = serve({QStringLiteral("--wait")}, link);
    // Ready while waiting: a device plugged in later must not fail the start.
    ASSERT_TRUE(readySaid()) << errors();
    EXPECT_EQ(readyStatus(), "waiting for " + port + ": No such file or directory, 0 records");

    ASSERT_TRUE(QFile::link(pty.path(), link));
    ASSERT_TRUE(notify.statusBecomes("recording " + port + " into " + recordings().toStdString() +
                                     ", 0 records"))
        << notify.lastStatus();
    feed(0, 1);
    ASSERT_TRUE(recorded(1));
    ASSERT_TRUE(
        notify.statusBecomes("recording " + port + " into " + recordingFile() + ", 1 record"))
        << notify.lastStatus();

    pty.closeMaster();
    ASSERT_TRUE(notify.statusBecomes(port + " was lost, waiting for it to return, 1 record"))
        << notify.lastStatus();
    const auto pid = static_cast<pid_t>(recorder.processId());
    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitCode(), 0) << errors();
    expectFromItselfEndingInStopping(pid);
}

TEST_F(RecordService, SaysWhyRecordingIsPaused) {
    // A full disk for the recorder alone: no file may grow past a record or two.
    QProcess& recorder = serve({}, pty.path(), [] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{150, 150};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_TRUE(readySaid()) << errors();
    feed(0, 5);
    ASSERT_TRUE(notify.statusBecomes("recording paused: File too large, 5 records"))
        << notify.lastStatus();
    const auto pid = static_cast<pid_t>(recorder.processId());
    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitCode(), 1); // the last records could not be written
    expectFromItselfEndingInStopping(pid);
}

// The publisher's feeder stuck for good on a recording that cannot be read (a FIFO where a
// recording is expected: opening it waits for a writer, as a disk that stopped answering): the
// journal says so and the watchdog is fed no more, while the event loop still runs; once the
// file answers, the feeder goes on and so do the pings. SIGTERM with the feeder stuck again ends
// within the stop bound.
TEST_F(RecordService, AStuckWorkerIsToldAndStopsTheWatchdog) {
    testsupport::MqttBroker broker(dir.path());
    broker.start();
    ASSERT_TRUE(QDir().mkpath(recordings()));
    const QByteArray fifo = QFile::encodeName(
        QDir(recordings()).filePath(QStringLiteral("nivrec-20261216-093000.txt")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
    QFile position(QDir(recordings()).filePath(QStringLiteral("nivrec-publish-lab.position")));
    ASSERT_TRUE(position.open(QIODevice::WriteOnly));
    ASSERT_GT(position.write("nivrec publish position "
                             "1\nfile=nivrec-20261216-093000.txt\nkey=1797413400000\noffset=0\n"
                             "seq=0\n"),
              0);
    position.close();
    // Pings a second apart: a worker silent for a second holds them back.
    QProcess& recorder = run(QStringList{QStringLiteral("--recordings"), recordings()} +
                                 publishTo(broker) + QStringList{pty.path()},
                             serviceEnvironment("2000000"));
    ASSERT_TRUE(readySaid()) << errors();
    ASSERT_TRUE(errorsSay("publisher of lab has made no progress for")) << errors();
    const std::size_t pings = notify.count("WATCHDOG=1");
    QThread::msleep(3000);
    EXPECT_EQ(notify.count("WATCHDOG=1"), pings) << errors();
    EXPECT_NE(notify.lastStatus().find("records"), std::string::npos); // the loop still runs

    int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK); // the file answers
    ASSERT_GE(writer, 0);
    EXPECT_TRUE(errorsSay("publisher of lab makes progress again")) << errors();
    EXPECT_TRUE(waitUntil([&] { return notify.count("WATCHDOG=1") >= pings + 2; })) << errors();
    ::close(writer);

    // SIGTERM ends it within the stop bound, whatever the feeder does.
    QElapsedTimer timer;
    timer.start();
    stopWith(recorder, SIGTERM);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit) << errors();
}

// --- the sandbox ------------------------------------------------------------------------------

// The unit's system call filter, address families and write-or-execute memory, applied to the
// real recorder: it records, rotates, publishes to a broker it finds by name, tells the
// service manager, and stops as it does outside.
TEST_F(RecordService, RecordsAndPublishesInsideItsServicesSandbox) {
    if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
        GTEST_SKIP() << "no systemd-analyze to list the system calls of the unit's filter";
    testsupport::MqttBroker broker(dir.path());
    broker.start();
    testsupport::MqttSubscriber subscriber(broker.port(), "nivrec/lab/records");
    QProcessEnvironment env = serviceEnvironment();
    // In a sanitizer build: the leak check at exit needs ptrace, which the filter refuses.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    QProcess& recorder =
        run({QStringLiteral(NIVREC_SERVICE_UNIT), QStringLiteral(NIVREC_RECORD),
             QStringLiteral("--recordings"), recordings(), QStringLiteral("--publish"),
             QStringLiteral("mqtt://localhost:%1").arg(broker.port()), QStringLiteral("--station"),
             QStringLiteral("lab"), pty.path()},
            env, {}, QStringLiteral(NIVREC_SERVICE_SANDBOX));
    ASSERT_TRUE(readySaid()) << errors();
    feed(0, 100);
    ASSERT_TRUE(recorded(100)) << errors();
    ::kill(static_cast<pid_t>(recorder.processId()), SIGHUP);
    ASSERT_TRUE(waitUntil([&] {
        return QDir(recordings()).entryList({QStringLiteral("*.lock")}).isEmpty();
    })) << errors();
    feed(100, 110);
    ASSERT_TRUE(recorded(110)) << errors();
    ASSERT_TRUE(subscriber.wait(
        [](const std::vector<testsupport::MqttSubscriber::Message>& m) {
            return !m.empty() && m.back().payload.find("\"seq\":110,") != std::string::npos;
        },
        Patience))
        << errors();
    ASSERT_TRUE(waitUntil([&] { return notify.count("WATCHDOG=1") >= 3; })) << errors();

    const auto pid = static_cast<pid_t>(recorder.processId());
    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitCode(), 0) << errors();
    EXPECT_EQ(QDir(recordings()).entryList({QStringLiteral("nivrec-*.txt")}).size(), 2);
    // Two files made in one second sort by name against their order: compare the records.
    std::multiset<std::string> records, expected;
    for (const std::string& line : recordedLines(recordings()))
        records.insert(line.substr(25));
    for (int n = 0; n < 110; ++n)
        expected.insert(lineOf(n) + "\r");
    EXPECT_EQ(records, expected);
    for (const char* trouble : {"not permitted", "not supported", "paused", "cannot", "lost"})
        EXPECT_EQ(errors().find(trouble), std::string::npos) << errors();
    expectFromItselfEndingInStopping(pid);
}

// --- the watchdog -----------------------------------------------------------------------------

enum class WatchdogPid { Unset, Its, Another };

struct WatchdogCase {
    const char* name;
    const char* usec; // WATCHDOG_USEC, nullptr for none
    WatchdogPid pid;  // WATCHDOG_PID
    bool pings;
};

void PrintTo(const WatchdogCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordServiceWatchdog : public RecordService,
                              public testing::WithParamInterface<WatchdogCase> {};

TEST_P(RecordServiceWatchdog, PingsOnlyWhenAskedForItself) {
    const WatchdogCase& c = GetParam();
    QProcessEnvironment env = serviceEnvironment(c.usec);
    QStringList args{QStringLiteral("--recordings"), recordings(), pty.path()};
    QString program = QStringLiteral(NIVREC_RECORD);
    if (c.pid == WatchdogPid::Another)
        env.insert(QStringLiteral("WATCHDOG_PID"), QStringLiteral("1"));
    if (c.pid == WatchdogPid::Its) {
        // As systemd sets it: the PID of the process that then becomes the recorder.
        args = QStringList{QStringLiteral("-c"),
                           QStringLiteral("WATCHDOG_PID=$$ exec \"$0\" \"$@\""), program} +
               args;
        program = QStringLiteral("/bin/sh");
    }
    QProcess& recorder = run(args, env, {}, program);
    ASSERT_TRUE(readySaid()) << errors();
    // Ten intervals are enough to see pings that should not come.
    const bool pinged =
        waitUntil([&] { return notify.count("WATCHDOG=1") >= 3; }, c.pings ? Patience : 1000);
    const auto pid = static_cast<pid_t>(recorder.processId());
    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitCode(), 0) << errors();
    EXPECT_EQ(pinged, c.pings);
    if (!c.pings) {
        EXPECT_EQ(notify.count("WATCHDOG=1"), 0u);
    }
    expectFromItselfEndingInStopping(pid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordServiceWatchdog,
    testing::Values(WatchdogCase{"AskedWithoutAPid", "200000", WatchdogPid::Unset, true},
                    WatchdogCase{"AskedOfItsOwnPid", "200000", WatchdogPid::Its, true},
                    WatchdogCase{"AskedOfAnotherProcess", "200000", WatchdogPid::Another, false},
                    WatchdogCase{"NotAsked", nullptr, WatchdogPid::Unset, false}),
    [](const testing::TestParamInfo<WatchdogCase>& p) { return std::string(p.param.name); });

} // namespace
