#pragma once

// A real mosquitto broker on a free port of 127.0.0.1 and a real subscriber, for tests and
// benchmarks. The broker keeps its sessions on disk, so a subscriber loses nothing across a
// stop() and start() of the broker.
//
// Its processes start with posix_spawn, not QProcess: Qt 6.4's QProcess calls clone() with
// CLONE_VM | CLONE_VFORK, which ThreadSanitizer takes for a fork() and whose child then marks
// the parent's own thread as forked: its locks go unseen (false races) and its next new thread
// ends the program. posix_spawn clones inside the C library, where no interceptor runs.

#include <mosquitto.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

inline int freeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(a.sin_port);
}

// Starts program (looked up in PATH) with args, its output and errors appended to outputFile,
// or left as they are when it is empty, with no signal blocked or ignored. Throws when it
// cannot be started.
inline pid_t spawnProcess(const QString& program, const QStringList& args,
                          const QString& outputFile = {}) {
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& a : args)
        words.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const QByteArray output = QFile::encodeName(outputFile);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (!output.isEmpty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    // Nothing else of the test's: a broker a crashed test leaves behind must not hold its
    // files open (the build lock among them).
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The test may block or ignore the signals that stop the broker.
    sigset_t none, stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
        sigaddset(&stops, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error(program.toStdString() + " did not start: " + std::strerror(rc));
    return pid;
}

// Waits for a child of spawnProcess() to end and returns its exit code, -1 for a signal.
inline int waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool acceptsConnections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class MqttBroker {
  public:
    struct Tls {
        QString certFile, keyFile;
    };

    // dir: where its configuration, sessions and log go.
    explicit MqttBroker(const QString& dir) : m_dir(dir), m_port(freeTcpPort()) {}
    ~MqttBroker() { stop(); }
    MqttBroker(const MqttBroker&) = delete;
    MqttBroker& operator=(const MqttBroker&) = delete;

    int port() const { return m_port; }
    // Before start(): only these users, with these passwords, may connect.
    void requirePasswords(const std::vector<std::pair<QString, QString>>& users) {
        m_passwords = QDir(m_dir).filePath(QStringLiteral("passwords"));
        QFile::remove(m_passwords);
        for (const auto& [user, password] : users) {
            QStringList args{QStringLiteral("-b"), m_passwords, user, password};
            if (!QFile::exists(m_passwords)) args.prepend(QStringLiteral("-c"));
            if (waitForExit(spawnProcess(QStringLiteral("mosquitto_passwd"), args)) != 0)
                throw std::runtime_error("mosquitto_passwd failed");
        }
    }
    void useTls(const Tls& tls) { m_tls = tls; }
    // Before start(): what each user may read and write, in mosquitto's acl_file form.
    void useAcl(const QString& text) {
        m_acl = QDir(m_dir).filePath(QStringLiteral("acl"));
        QFile file(m_acl);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) != text.toUtf8().size())
            throw std::runtime_error("cannot write the ACL");
    }

    // Before start(): more lines for its configuration ("set_tcp_nodelay true\n"), at its end,
    // where a bridge's connection block may stand.
    void addConfig(const QString& lines) { m_extra += lines; }

    // Starts it and waits until it takes connections.
    void start() {
        QFile conf(QDir(m_dir).filePath(QStringLiteral("mosquitto.conf")));
        if (!conf.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the config");
        QString text = QStringLiteral("listener %1 127.0.0.1\n").arg(m_port);
        if (!m_tls.certFile.isEmpty())
            text += QStringLiteral("certfile %1\nkeyfile %2\n").arg(m_tls.certFile, m_tls.keyFile);
        text += m_passwords.isEmpty()
                    ? QStringLiteral("allow_anonymous true\n")
                    : QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(m_passwords);
        if (!m_acl.isEmpty()) text += QStringLiteral("acl_file %1\n").arg(m_acl);
        text += QStringLiteral("persistence true\npersistence_location %1/\n"
                               "max_queued_messages 0\nlog_type all\n")
                    .arg(m_dir);
        // Started by root, it would become the user mosquitto, who cannot read the test's files.
        if (::geteuid() == 0) text += QStringLiteral("user root\n");
        text += m_extra; // last: a bridge's "connection" takes the lines after it
        conf.write(text.toUtf8());
        conf.close();
        m_pid = spawnProcess(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf.fileName()},
                             QDir(m_dir).filePath(QStringLiteral("broker.log")));
        for (int i = 0; i < 500 && !acceptsConnections(m_port); ++i)
            QThread::msleep(20);
        if (!acceptsConnections(m_port)) throw std::runtime_error("mosquitto takes no connections");
    }
    // Holds it (SIGSTOP) as a broker that hangs would be: its connections stay open and
    // nothing is answered, until thaw().
    void freeze() { signal(SIGSTOP); }
    void thaw() { signal(SIGCONT); }
    // Stops it as a service stop would (it saves its sessions) and waits for it to end.
    void stop() {
        if (!running()) return;
        thaw();
        signal(SIGTERM);
        for (int waited = 0; waited < 10000 && running(); waited += 10)
            QThread::msleep(10);
        if (!running()) return;
        signal(SIGKILL);
        waitForExit(m_pid);
        m_pid = 0;
    }

  private:
    // Reaps it once it has ended.
    bool running() {
        if (m_pid <= 0) return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == 0) return true;
        m_pid = 0;
        return false;
    }
    void signal(int number) {
        if (running()) ::kill(m_pid, number);
    }

    QString m_dir;
    int m_port;
    QString m_passwords;
    QString m_acl;
    QString m_extra;
    Tls m_tls;
    pid_t m_pid = 0;
};

// Subscribes to a topic filter at QoS 1 with a session the broker keeps, and collects every
// message. Connects again by itself when the broker comes back.
class MqttSubscriber {
  public:
    struct Message {
        std::string topic;
        std::string payload;
        bool retained;
    };

    MqttSubscriber(int port, const std::string& filter, const std::string& caFile = {},
                   const std::string& user = {}, const std::string& password = {})
        : m_filter(filter) {
        mosquitto_lib_init();
        static int instances = 0;
        const std::string id =
            "nivrec-test-" + std::to_string(::getpid()) + "-" + std::to_string(++instances);
        m_mosq = mosquitto_new(id.c_str(), false, this);
        mosquitto_connect_callback_set(m_mosq, [](mosquitto* m, void* self, int rc) {
            auto* s = static_cast<MqttSubscriber*>(self);
            if (rc == 0) mosquitto_subscribe(m, nullptr, s->m_filter.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(m_mosq, [](mosquitto*, void* self, int, int, const int*) {
            auto* s = static_cast<MqttSubscriber*>(self);
            const std::lock_guard<std::mutex> guard(s->m_mutex);
            s->m_subscribed = true;
            s->m_changed.notify_all();
        });
        mosquitto_message_callback_set(
            m_mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
                auto* s = static_cast<MqttSubscriber*>(self);
                const std::lock_guard<std::mutex> guard(s->m_mutex);
                s->m_messages.push_back({m->topic,
                                         std::string(static_cast<const char*>(m->payload),
                                                     static_cast<std::size_t>(m->payloadlen)),
                                         m->retain});
                s->m_changed.notify_all();
            });
        if (!user.empty()) mosquitto_username_pw_set(m_mosq, user.c_str(), password.c_str());
        if (!caFile.empty())
            mosquitto_tls_set(m_mosq, caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
        mosquitto_loop_start(m_mosq);
        mosquitto_connect_async(m_mosq, "127.0.0.1", port, 30);
        if (!wait([](const std::vector<Message>&) { return true; }, 10000, true))
            throw std::runtime_error("the subscriber could not subscribe");
    }
    ~MqttSubscriber() {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
        mosquitto_destroy(m_mosq);
    }

    std::vector<Message> messages() const {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_messages;
    }
    // Waits until done(messages) holds; false when timeoutMs passed first.
    bool wait(const std::function<bool(const std::vector<Message>&)>& done, int timeoutMs,
              bool subscribed = false) {
        std::unique_lock<std::mutex> guard(m_mutex);
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            return (!subscribed || m_subscribed) && done(m_messages);
        });
    }

  private:
    std::string m_filter;
    mosquitto* m_mosq = nullptr;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Message> m_messages;
    bool m_subscribed = false;
};

} // namespace testsupport
