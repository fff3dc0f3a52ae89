#include "wire/MqttConnection.h"

#include "wire/HandlerGate.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <QByteArray>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int KeepAliveSeconds = 30;
constexpr std::int64_t FirstRetryMs = 1000;
constexpr std::int64_t LastRetryMs = 30000;
constexpr std::int64_t ConnectTimeoutMs = 15000;
constexpr int LoopStepMs = 100;      // the longest a stop waits for the loop to look
constexpr int DisconnectSteps = 5;   // loop steps that may send a DISCONNECT
constexpr int DisconnectStepMs = 20; // each

struct LibraryUse {
    LibraryUse() { mosquitto_lib_init(); }
    // A thread let go may still be in the library at the exit: its state then stays.
    ~LibraryUse() {
        if (WorkerThread::abandonedRunning() == 0) mosquitto_lib_cleanup();
    }
};

void useLibrary() {
    static LibraryUse once;
}

// mosquitto_connect_async(), with the process's first TLS connection made alone: libmosquitto
// sets OpenSSL up on it without a lock, so two clients connecting at once would each make its
// global state.
int connectClient(mosquitto* client, const MqttUrl& url) {
    static std::mutex firstTls;
    static std::atomic<bool> settled{false};
    const auto connect = [&] {
        return mosquitto_connect_async(client, url.host.c_str(), url.port, KeepAliveSeconds);
    };
    if (!url.tls || settled.load()) return connect();
    const std::lock_guard<std::mutex> alone(firstTls);
    const int rc = connect();
    if (rc == MOSQ_ERR_SUCCESS) settled = true;
    return rc;
}

std::string reasonOf(int rc, int error) {
    return rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(error)) : mosquitto_strerror(rc);
}

} // namespace

// What the network thread and the callers share. The thread holds it too, so a thread let go
// by stop() still has everything it touches.
//
// The thread drives libmosquitto as an outside event loop would (mosquitto_socket(),
// mosquitto_loop_read/write/misc()) rather than through mosquitto_loop(): that one wakes for a
// byte the library writes to a socket pair on every publish and reads one such byte a turn, so
// each message would cost a select() and a read() more. Here a caller's publish() wakes the
// thread through an eventfd once for all it queued since the thread last looked.
struct MqttConnection::Core {
    Core(Options o, Handlers h)
        : options(std::move(o)), handlers(std::move(h)),
          wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        if (options.name.empty()) options.name = "MQTT " + options.clientId;
    }
    ~Core() {
        if (wakeFd >= 0) ::close(wakeFd);
    }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void run(Heartbeat& heartbeat);
    void attempt(std::int64_t now);
    void end(const std::string& fallback, std::int64_t now);
    void close();
    bool waitForStop(std::int64_t ms);
    // One turn of the client's loop: waits at most timeoutMs for the socket or a wake, then
    // reads, writes and keeps alive. libmosquitto's result.
    int step(mosquitto* m, int timeoutMs);
    // Wakes the thread from its wait, once until it looks.
    void poke() {
        if (wakeFd >= 0 && !wakeDue.exchange(true)) {
            const std::uint64_t one = 1;
            // Failing only when the counter is full: the thread is awake then anyway.
            if (::write(wakeFd, &one, sizeof one) != sizeof one) wakeDue = false;
        }
    }
    template <typename Call> void tell(Call&& call) { gate.pass(std::forward<Call>(call)); }
    void noteFailure(const std::string& why) {
        const std::lock_guard<std::mutex> guard(failureMutex);
        if (failure.empty()) failure = why;
    }

    static void onConnect(mosquitto*, void* self, int rc, int flags, const mosquitto_property*);
    static void onDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*);
    static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted,
                            const mosquitto_property*);
    static void onPublish(mosquitto*, void* self, int mid, int rc, const mosquitto_property*);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message,
                          const mosquitto_property* properties);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    Options options;
    const Handlers handlers;

    // Held for a pointer and a flag, and by publish() over one mosquitto_publish(): never over
    // the loop, so the network never waits for a caller, nor a caller for the network.
    std::mutex clientMutex;
    mosquitto* client = nullptr;
    std::uint64_t epoch = 0;
    bool up = false; // the broker took this epoch's connection

    std::mutex stopMutex;
    std::condition_variable stopWake;
    bool stopping = false;
    const int wakeFd;                 // -1 when none could be made: the loop then looks each step
    std::atomic<bool> wakeDue{false}; // a wake written and not yet taken

    HandlerGate gate; // closed by stop()

    std::mutex failureMutex; // onLog may run on a caller's thread
    std::string failure;     // the first word on what ended this epoch

    // The network thread's alone.
    bool connacked = false;
    bool ended = false; // libmosquitto said the connection is over
    std::int64_t attemptStarted = 0;
    std::int64_t retryDelay = FirstRetryMs;
    std::int64_t nextAttempt = 0;
    int subacksDue = 0;
    std::string refused;
};

MqttConnection::MqttConnection(Options options, Handlers handlers)
    : m_core(std::make_shared<Core>(std::move(options), std::move(handlers))) {}

MqttConnection::~MqttConnection() {
    stop();
}

const MqttConnection::Options& MqttConnection::options() const {
    return m_core->options;
}

bool MqttConnection::start(std::string* error) {
    if (m_thread.started()) return true;
    // A thread let go by the last stop keeps its core: this run gets one of its own.
    if (m_letGo) {
        m_core = std::make_shared<Core>(m_core->options, m_core->handlers);
        m_letGo = false;
    }
    const BrokerSettings& b = m_core->options.broker;
    if (b.url.tls && !b.caFile.isEmpty() && !QFileInfo(b.caFile).isReadable()) {
        if (error) *error = "cannot read the CA file " + b.caFile.toStdString();
        return false;
    }
    useLibrary();
    {
        const std::lock_guard<std::mutex> guard(m_core->stopMutex);
        m_core->stopping = false;
    }
    m_core->gate.open();
    m_thread.start(m_core->options.name,
                   [core = m_core](Heartbeat& heartbeat) { core->run(heartbeat); });
    return true;
}

void MqttConnection::stop() {
    if (!m_thread.started()) return;
    {
        const std::lock_guard<std::mutex> guard(m_core->stopMutex);
        m_core->stopping = true;
    }
    m_core->stopWake.notify_all();
    m_core->poke();
    m_core->gate.close();
    m_letGo = !m_thread.join();
}

bool MqttConnection::publish(std::uint64_t epoch, const std::string& topic,
                             std::string_view payload, int qos, bool retain, int* mid,
                             const Properties* properties) {
    if (payload.size() > static_cast<std::size_t>(INT_MAX)) return false;
    Core& c = *m_core;
    mosquitto_property* props = nullptr;
    int rc = MOSQ_ERR_SUCCESS;
    if (properties && c.options.protocol == Protocol::V5) {
        if (!properties->responseTopic.empty())
            rc = mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC,
                                               std::string(properties->responseTopic).c_str());
        if (rc == MOSQ_ERR_SUCCESS && !properties->correlation.empty()) {
            if (properties->correlation.size() > 0xFFFF)
                rc = MOSQ_ERR_INVAL;
            else
                rc = mosquitto_property_add_binary(
                    &props, MQTT_PROP_CORRELATION_DATA, properties->correlation.data(),
                    static_cast<std::uint16_t>(properties->correlation.size()));
        }
    }
    if (rc == MOSQ_ERR_SUCCESS) {
        const std::lock_guard<std::mutex> guard(c.clientMutex);
        if (!c.client || !c.up || (epoch != AnyEpoch && epoch != c.epoch))
            rc = MOSQ_ERR_NO_CONN;
        else
            rc =
                mosquitto_publish_v5(c.client, mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), qos, retain, props);
    }
    mosquitto_property_free_all(&props);
    if (rc != MOSQ_ERR_SUCCESS) return false;
    c.poke();
    return true;
}

bool MqttConnection::Core::waitForStop(std::int64_t ms) {
    std::unique_lock<std::mutex> guard(stopMutex);
    return stopWake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stopping; });
}

void MqttConnection::Core::run(Heartbeat& heartbeat) {
    // Threads made by this one start at its niceness too; a sandbox may forbid it (EPERM).
    if (options.niceness != 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), options.niceness);
    for (;;) {
        heartbeat.beat();
        if (waitForStop(0)) break;
        const std::int64_t now = steadyMs();
        if (!client) {
            if (now < nextAttempt) {
                waitForStop(std::min<std::int64_t>(nextAttempt - now, LoopStepMs));
                continue;
            }
            attempt(now);
            continue;
        }
        const int rc = step(client, LoopStepMs);
        const int error = errno;
        if (rc != MOSQ_ERR_SUCCESS || ended)
            end(connacked ? "connection lost: " + reasonOf(rc, error)
                          : "cannot connect: " + reasonOf(rc, error),
                steadyMs());
        else if (!connacked && steadyMs() - attemptStarted > ConnectTimeoutMs)
            end("no answer from the broker", steadyMs());
    }
    close();
}

void MqttConnection::Core::attempt(std::int64_t now) {
    std::uint64_t e = 0;
    {
        const std::lock_guard<std::mutex> guard(clientMutex);
        e = ++epoch;
    }
    {
        const std::lock_guard<std::mutex> guard(failureMutex);
        failure.clear();
    }
    connacked = false;
    ended = false;
    attemptStarted = now;
    const auto failed = [&](const std::string& why) {
        nextAttempt = now + retryDelay;
        retryDelay = std::min(retryDelay * 2, LastRetryMs);
        tell([&] {
            if (handlers.disconnected) handlers.disconnected(e, why);
        });
    };
    mosquitto* m = mosquitto_new(options.clientId.c_str(), true, this);
    if (!m) return failed("cannot make an MQTT client");
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION,
                         options.protocol == Protocol::V5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1); // a message goes out at once
    // The library's own default (20) would hold back what the owner means to have in flight.
    mosquitto_max_inflight_messages_set(m, options.maxInflight);
    mosquitto_threaded_set(m, true); // a publish() only queues: this thread writes
    mosquitto_connect_v5_callback_set(m, &Core::onConnect);
    mosquitto_disconnect_v5_callback_set(m, &Core::onDisconnect);
    mosquitto_subscribe_v5_callback_set(m, &Core::onSubscribe);
    mosquitto_publish_v5_callback_set(m, &Core::onPublish);
    mosquitto_message_v5_callback_set(m, &Core::onMessage);
    mosquitto_log_callback_set(m, &Core::onLog);
    const BrokerSettings& b = options.broker;
    int rc = MOSQ_ERR_SUCCESS;
    if (options.will)
        rc = mosquitto_will_set(m, options.will->topic.c_str(),
                                static_cast<int>(options.will->payload.size()),
                                options.will->payload.data(), 1, options.will->retain);
    if (rc == MOSQ_ERR_SUCCESS && (!b.url.user.empty() || !b.password.empty()))
        rc = mosquitto_username_pw_set(m, b.url.user.empty() ? nullptr : b.url.user.c_str(),
                                       b.password.empty() ? nullptr : b.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && b.url.tls) {
        const QByteArray ca = b.caFile.toLocal8Bit();
        rc =
            mosquitto_tls_set(m, ca.isEmpty() ? nullptr : ca.constData(),
                              ca.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(m);
        return failed(mosquitto_strerror(rc));
    }
    // Resolves the name here, which may take long: stop() lets this thread go meanwhile.
    rc = connectClient(m, b.url);
    const int error = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
        std::string why;
        {
            const std::lock_guard<std::mutex> guard(failureMutex);
            why = failure;
        }
        mosquitto_destroy(m);
        return failed(why.empty() ? "cannot connect: " + reasonOf(rc, error) : why);
    }
    const std::lock_guard<std::mutex> guard(clientMutex);
    client = m;
}

int MqttConnection::Core::step(mosquitto* m, int timeoutMs) {
    const int sock = mosquitto_socket(m);
    if (sock < 0) return MOSQ_ERR_NO_CONN;
    pollfd fds[2] = {
        {sock, static_cast<short>(POLLIN | (mosquitto_want_write(m) ? POLLOUT : 0)), 0},
        {wakeFd, POLLIN, 0}};
    const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, wakeFd >= 0 ? timeoutMs : 1);
    if (n < 0) return errno == EINTR ? MOSQ_ERR_SUCCESS : MOSQ_ERR_ERRNO;
    bool woken = wakeFd < 0;
    if (wakeFd >= 0 && (fds[1].revents & POLLIN)) {
        // Cleared first: what is queued after this wakes the next turn.
        wakeDue = false;
        std::uint64_t count = 0;
        woken = ::read(wakeFd, &count, sizeof count) == sizeof count;
    }
    int rc = MOSQ_ERR_SUCCESS;
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        rc = mosquitto_loop_read(m, 1);
        // Acknowledged at once: a broker without TCP_NODELAY holds its next small answer (a
        // PUBACK) until ours, which the kernel would delay while nothing of ours goes out.
        const int on = 1;
        if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m) == sock &&
            ::setsockopt(sock, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on) != 0)
            rc = MOSQ_ERR_ERRNO;
    }
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m) >= 0 &&
        (woken || (fds[0].revents & POLLOUT) || mosquitto_want_write(m))) {
        // libmosquitto writes each packet on its own: corked, what is queued leaves in as few
        // segments as fit, and at once when uncorked.
        const int on = 1, off = 0;
        const bool corked = ::setsockopt(sock, IPPROTO_TCP, TCP_CORK, &on, sizeof on) == 0;
        rc = mosquitto_loop_write(m, 1);
        // Left corked, what was written could wait 200 ms: a connection that cannot be
        // uncorked is given up like a broken one.
        if (corked && mosquitto_socket(m) == sock &&
            ::setsockopt(sock, IPPROTO_TCP, TCP_CORK, &off, sizeof off) != 0 &&
            rc == MOSQ_ERR_SUCCESS)
            rc = MOSQ_ERR_ERRNO;
    }
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(m);
    return rc;
}

// The epoch is over: its client goes, the next attempt is due after the delay.
void MqttConnection::Core::end(const std::string& fallback, std::int64_t now) {
    mosquitto* old = nullptr;
    std::uint64_t e = 0;
    {
        const std::lock_guard<std::mutex> guard(clientMutex);
        old = client;
        client = nullptr;
        up = false;
        e = epoch;
    }
    mosquitto_destroy(old);
    std::string why;
    {
        const std::lock_guard<std::mutex> guard(failureMutex);
        why = failure.empty() ? fallback : failure;
    }
    nextAttempt = now + retryDelay;
    retryDelay = std::min(retryDelay * 2, LastRetryMs);
    tell([&] {
        if (handlers.disconnected) handlers.disconnected(e, why);
    });
}

// The thread's last act: a DISCONNECT when connected, so the broker keeps the will to itself.
void MqttConnection::Core::close() {
    mosquitto* m = nullptr;
    {
        const std::lock_guard<std::mutex> guard(clientMutex);
        m = client;
        client = nullptr;
        up = false;
    }
    if (!m) return;
    if (connacked && !ended && mosquitto_disconnect(m) == MOSQ_ERR_SUCCESS) {
        poke();
        for (int i = 0; i < DisconnectSteps && !ended; ++i)
            if (step(m, DisconnectStepMs) != MOSQ_ERR_SUCCESS) break;
    }
    mosquitto_destroy(m);
}

void MqttConnection::Core::onConnect(mosquitto* m, void* self, int rc, int,
                                     const mosquitto_property*) {
    auto* c = static_cast<Core*>(self);
    if (rc != 0) {
        c->noteFailure(std::string("the broker refused the connection: ") +
                       (c->options.protocol == Protocol::V5 ? mosquitto_reason_string(rc)
                                                            : mosquitto_connack_string(rc)));
        return;
    }
    c->connacked = true;
    c->retryDelay = FirstRetryMs;
    // The library's words were wanted for what fails before this; from now on they would be
    // formatted for every message sent, and the disconnect callback says why a connection ends.
    mosquitto_log_callback_set(m, nullptr);
    std::uint64_t e = 0;
    {
        const std::lock_guard<std::mutex> guard(c->clientMutex);
        c->up = true;
        e = c->epoch;
    }
    c->subacksDue = 0;
    c->refused.clear();
    for (const Subscription& s : c->options.subscriptions)
        if (mosquitto_subscribe_v5(m, nullptr, s.filter.c_str(), s.qos, 0, nullptr) ==
            MOSQ_ERR_SUCCESS)
            ++c->subacksDue;
    c->tell([&] {
        if (c->handlers.connected) c->handlers.connected(e);
    });
}

void MqttConnection::Core::onDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*) {
    const int error = errno;
    auto* c = static_cast<Core*>(self);
    c->ended = true;
    if (rc == 0) return; // our own DISCONNECT
    c->noteFailure((c->connacked ? "connection lost: " : "cannot connect: ") + reasonOf(rc, error));
}

void MqttConnection::Core::onSubscribe(mosquitto*, void* self, int, int count, const int* granted,
                                       const mosquitto_property*) {
    auto* c = static_cast<Core*>(self);
    for (int i = 0; i < count; ++i)
        if (granted[i] >= 0x80 && c->refused.empty())
            c->refused = std::string("the broker refused a subscription: ") +
                         mosquitto_reason_string(granted[i]);
    if (count < 1 && c->refused.empty()) c->refused = "the broker refused a subscription";
    if (--c->subacksDue != 0) return;
    std::uint64_t e = 0;
    {
        const std::lock_guard<std::mutex> guard(c->clientMutex);
        e = c->epoch;
    }
    c->tell([&] {
        if (c->handlers.subscribed) c->handlers.subscribed(e, c->refused.empty(), c->refused);
    });
}

void MqttConnection::Core::onPublish(mosquitto*, void* self, int mid, int,
                                     const mosquitto_property*) {
    auto* c = static_cast<Core*>(self);
    std::uint64_t e = 0;
    {
        const std::lock_guard<std::mutex> guard(c->clientMutex);
        e = c->epoch;
    }
    c->tell([&] {
        if (c->handlers.acknowledged) c->handlers.acknowledged(e, mid);
    });
}

void MqttConnection::Core::onMessage(mosquitto*, void* self, const mosquitto_message* m,
                                     const mosquitto_property* properties) {
    auto* c = static_cast<Core*>(self);
    if (!m->topic || m->payloadlen < 0) return;
    Message message;
    message.topic = m->topic;
    message.payload = std::string_view(static_cast<const char*>(m->payload),
                                       static_cast<std::size_t>(m->payloadlen));
    char* responseTopic = nullptr;
    std::string response;
    if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &responseTopic,
                                       false)) {
        response = responseTopic;
        std::free(responseTopic);
    }
    void* data = nullptr;
    std::uint16_t length = 0;
    std::string correlation;
    if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &data, &length,
                                       false)) {
        correlation.assign(static_cast<const char*>(data), length);
        std::free(data);
    }
    message.correlation = correlation;
    message.responseTopic = response;
    c->tell([&] {
        if (c->handlers.message) c->handlers.message(message);
    });
}

void MqttConnection::Core::onLog(mosquitto*, void* self, int level, const char* text) {
    // The library's own words for what failed where no callback says it: TLS, name lookup.
    if (level != MOSQ_LOG_ERR || !text) return;
    std::string message = text;
    if (message.rfind("Error: ", 0) == 0) message.erase(0, 7);
    if (message.find("OpenSSL") != std::string::npos)
        message = "TLS: " + message;
    else
        message = "cannot connect: " + message;
    static_cast<Core*>(self)->noteFailure(message);
}
