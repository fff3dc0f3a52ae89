#include "publish/HistoryServer.h"

#include "publish/HistoryIndex.h"
#include "publish/HistoryQueue.h"
#include "publish/HistoryRequest.h"
#include "publish/MqttLibrary.h"
#include "publish/ReplySpace.h"
#include "publish/TokenBucket.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int KeepAliveSeconds = 30;
constexpr std::int64_t FirstRetryMs = 1000;
constexpr std::int64_t LastRetryMs = 30000;
constexpr std::int64_t ConnectTimeoutMs = 15000;
constexpr std::size_t MaxAnswersInFlight = 4; // sent, not yet acknowledged by the broker
constexpr int Niceness = 10;

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Threads made by this one (libmosquitto's network thread) start at the same niceness. A
// sandbox may forbid it (EPERM): serving then runs at the usual priority, still rate-bound.
void lowerThisThread() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), Niceness);
}

} // namespace

struct HistoryServer::Private {
    using Request = HistoryQueue::Request;
    // What the network thread noted, and what the caller asked.
    struct Events {
        bool connack = false;
        bool subscribed = false;
        bool failed = false;
        std::string failure;
        std::vector<int> acked;
        bool stopping = false;
    };

    Private(PublisherOptions p, HistoryOptions h, StatusFn fn)
        : options(std::move(p)), history(std::move(h)), onStatus(std::move(fn)),
          topic(HistoryServer::historyTopic(options.station)) {
        if (!history.clockMs) history.clockMs = steadyMs;
    }

    void run();
    Events take();
    // Waits at most ms for an event; true when stopping.
    bool waitForEvents(std::int64_t ms);
    // Waits ms unless told to stop; true when stopping.
    bool waitForStop(std::int64_t ms);
    void report(bool nowServing, const std::string& message);
    bool connectNew(std::string& why);
    void dropConnection();
    void serve(const Request& request);
    std::optional<Request> nextRequest();

    template <typename Change> void noted(Change&& change) {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            change(events);
            woken = true;
        }
        wake.notify_all();
    }
    void failed(const std::string& why) {
        noted([&](Events& e) {
            if (!e.failed) e.failure = why;
            e.failed = true;
        });
    }
    static void onConnect(mosquitto*, void* self, int rc, int flags, const mosquitto_property*);
    static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted,
                            const mosquitto_property*);
    static void onDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*);
    static void onPublish(mosquitto*, void* self, int mid, int rc, const mosquitto_property*);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message,
                          const mosquitto_property* properties);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    const PublisherOptions options;
    HistoryOptions history;
    const StatusFn onStatus;
    const std::string topic;
    std::thread worker;
    bool started = false;

    mutable std::mutex mutex; // never held over a file, a call into libmosquitto or onStatus
    std::condition_variable wake;
    Events events;
    bool woken = false;
    std::atomic<bool> stopFlag{false}; // for the counting of files, which takes no lock
    bool servingNow = false;
    HistoryQueue queue; // filled by the network thread, served by the worker
    Counts counts;

    // The worker's alone.
    mosquitto* mosq = nullptr;
    bool reportedServing = false;
    std::string lastMessage;
    std::set<int> inFlight;
    std::unique_ptr<HistoryIndex> index;
    std::unique_ptr<TokenBucket> bucket;
    std::string answer;
};

std::string HistoryServer::historyTopic(const std::string& station) {
    return "nivrec/" + station + "/history";
}

HistoryServer::HistoryServer(PublisherOptions publisher, HistoryOptions history, StatusFn onStatus)
    : m_d(std::make_unique<Private>(std::move(publisher), std::move(history),
                                    std::move(onStatus))) {}

HistoryServer::~HistoryServer() {
    stop();
}

void HistoryServer::Private::onConnect(mosquitto* m, void* self, int rc, int,
                                       const mosquitto_property*) {
    auto* d = static_cast<Private*>(self);
    if (rc != 0) {
        d->failed(std::string("the broker refused the connection: ") + mosquitto_reason_string(rc));
        return;
    }
    d->noted([](Events& e) { e.connack = true; });
    mosquitto_subscribe_v5(m, nullptr, d->topic.c_str(), 1, 0, nullptr);
}

void HistoryServer::Private::onSubscribe(mosquitto*, void* self, int, int count, const int* granted,
                                         const mosquitto_property*) {
    auto* d = static_cast<Private*>(self);
    if (count < 1 || granted[0] > 2) {
        d->failed("the broker refused the subscription to " + d->topic);
        return;
    }
    d->noted([](Events& e) { e.subscribed = true; });
}

void HistoryServer::Private::onDisconnect(mosquitto*, void* self, int rc,
                                          const mosquitto_property*) {
    const int error = errno;
    auto* d = static_cast<Private*>(self);
    const std::string reason =
        rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(error)) : mosquitto_strerror(rc);
    d->noted([&](Events& e) {
        if (!e.failed) e.failure = (e.connack ? "connection lost: " : "cannot connect: ") + reason;
        e.failed = true;
    });
}

void HistoryServer::Private::onPublish(mosquitto*, void* self, int mid, int,
                                       const mosquitto_property*) {
    static_cast<Private*>(self)->noted([mid](Events& e) { e.acked.push_back(mid); });
}

void HistoryServer::Private::onMessage(mosquitto*, void* self, const mosquitto_message* message,
                                       const mosquitto_property* properties) {
    auto* d = static_cast<Private*>(self);
    const auto count = [d](std::uint64_t Counts::*which) {
        const std::lock_guard<std::mutex> guard(d->mutex);
        ++(d->counts.*which);
    };
    if (message->payloadlen < 0 || static_cast<std::size_t>(message->payloadlen) > MaxRequestBytes)
        return count(&Counts::tooLarge);
    Request request;
    char* responseTopic = nullptr;
    if (!mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &responseTopic,
                                        false))
        return count(&Counts::refused); // nowhere to answer
    const bool inReplySpace = isReplyTopic(responseTopic);
    if (inReplySpace) request.responseTopic = responseTopic;
    std::free(responseTopic);
    if (!inReplySpace) return count(&Counts::refused);
    void* correlation = nullptr;
    std::uint16_t length = 0;
    if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &correlation,
                                       &length, false)) {
        if (length <= MaxCorrelationBytes)
            request.correlation.assign(static_cast<const char*>(correlation), length);
        std::free(correlation);
        if (length > MaxCorrelationBytes) return count(&Counts::refused);
    }
    request.payload.assign(static_cast<const char*>(message->payload),
                           static_cast<std::size_t>(message->payloadlen));
    d->noted([&](Events&) {
        if (d->queue.push(std::move(request)) == HistoryQueue::Outcome::Queued)
            ++d->counts.queued;
        else
            ++d->counts.dropped;
    });
}

void HistoryServer::Private::onLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || !text) return;
    std::string message = text;
    if (message.rfind("Error: ", 0) == 0) message.erase(0, 7);
    if (message.find("OpenSSL") != std::string::npos) message = "TLS: " + message;
    static_cast<Private*>(self)->failed(message);
}

HistoryServer::Private::Events HistoryServer::Private::take() {
    Events taken;
    const std::lock_guard<std::mutex> guard(mutex);
    taken.connack = events.connack;
    taken.subscribed = events.subscribed;
    taken.failed = events.failed;
    taken.failure = events.failure;
    taken.acked.swap(events.acked);
    taken.stopping = events.stopping;
    woken = false;
    return taken;
}

bool HistoryServer::Private::waitForEvents(std::int64_t ms) {
    std::unique_lock<std::mutex> guard(mutex);
    wake.wait_for(guard, std::chrono::milliseconds(ms),
                  [this] { return woken || events.stopping; });
    return events.stopping;
}

bool HistoryServer::Private::waitForStop(std::int64_t ms) {
    std::unique_lock<std::mutex> guard(mutex);
    return wake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return events.stopping; });
}

void HistoryServer::Private::report(bool nowServing, const std::string& message) {
    {
        const std::lock_guard<std::mutex> guard(mutex);
        servingNow = nowServing;
    }
    if (nowServing == reportedServing && message == lastMessage) return;
    reportedServing = nowServing;
    lastMessage = message;
    if (onStatus) onStatus(nowServing, message);
}

bool HistoryServer::Private::connectNew(std::string& why) {
    const std::string id = options.station + "-history-" + std::to_string(::getpid());
    mosquitto* m = mosquitto_new(id.c_str(), true, this);
    if (!m) {
        why = "cannot make an MQTT client";
        return false;
    }
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_v5_callback_set(m, &Private::onConnect);
    mosquitto_subscribe_v5_callback_set(m, &Private::onSubscribe);
    mosquitto_disconnect_v5_callback_set(m, &Private::onDisconnect);
    mosquitto_publish_v5_callback_set(m, &Private::onPublish);
    mosquitto_message_v5_callback_set(m, &Private::onMessage);
    mosquitto_log_callback_set(m, &Private::onLog);
    int rc = setMqttLogin(m, options.url, options.password, options.caFile);
    // Reconnecting is ours (a new client, after a delay): the library's own attempt would be
    // a blocking connect() in its thread, which a stop would have to wait for. So long a delay
    // keeps its thread in a sleep that loop_stop() interrupts.
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_reconnect_delay_set(m, 86400, 86400, false);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_start(m); // at this thread's priority
    if (rc != MOSQ_ERR_SUCCESS) {
        why = mosquitto_strerror(rc);
        mosquitto_destroy(m);
        return false;
    }
    mosq = m;
    rc = connectMqttClient(m, options.url, KeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) failed(connectFailure(rc));
    return true;
}

void HistoryServer::Private::dropConnection() {
    // Never cancelled: the connect is non-blocking, and the network thread leaves its wait
    // or its sleep at once.
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
    mosq = nullptr;
    inFlight.clear();
    const std::lock_guard<std::mutex> guard(mutex);
    events.connack = false;
    events.subscribed = false;
    events.failed = false;
    events.failure.clear();
    events.acked.clear();
}

void HistoryServer::Private::serve(const Request& request) {
    answer.clear();
    std::string error;
    const std::optional<HistoryRequest> parsed = parseHistoryRequest(request.payload, &error);
    if (!parsed) {
        answer = historyError(error);
    } else {
        const std::int64_t wanted =
            std::min<std::int64_t>(parsed->max, static_cast<std::int64_t>(bucket->capacity()));
        // Not a trickle of small pages: a twentieth of a second's worth at least.
        const double need =
            std::min<double>(static_cast<double>(wanted), std::max(1.0, bucket->rate() / 20));
        while (bucket->available(history.clockMs()) < need) {
            const std::int64_t ms = bucket->msUntil(need, history.clockMs());
            if (waitForStop(std::clamp<std::int64_t>(ms, 1, 20))) return;
        }
        const auto limit = std::min<std::int64_t>(
            wanted, static_cast<std::int64_t>(bucket->available(history.clockMs())));
        QString why;
        if (!index->refresh(&why)) {
            if (stopFlag) return;
            answer = historyError(why.toStdString());
        } else {
            const std::int64_t n = index->answer(*parsed, limit, answer);
            bucket->take(static_cast<double>(n), history.clockMs());
        }
    }
    mosquitto_property* properties = nullptr;
    if (!request.correlation.empty())
        mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA,
                                      request.correlation.data(),
                                      static_cast<std::uint16_t>(request.correlation.size()));
    int mid = 0;
    // Failing, the connection is going: the requester asks again on the next.
    if (mosquitto_publish_v5(mosq, &mid, request.responseTopic.c_str(),
                             static_cast<int>(answer.size()), answer.data(), 1, false,
                             properties) == MOSQ_ERR_SUCCESS)
        inFlight.insert(mid);
    mosquitto_property_free_all(&properties);
    const std::lock_guard<std::mutex> guard(mutex);
    ++counts.answered;
}

std::optional<HistoryServer::Private::Request> HistoryServer::Private::nextRequest() {
    const std::lock_guard<std::mutex> guard(mutex);
    return queue.pop();
}

void HistoryServer::Private::run() {
    lowerThisThread();
    std::int64_t retryDelay = FirstRetryMs;
    std::int64_t nextAttempt = 0;
    std::int64_t attemptStarted = 0;
    for (;;) {
        Events e = take();
        if (e.stopping) break;
        for (const int mid : e.acked)
            inFlight.erase(mid);
        const std::int64_t now = steadyMs();
        if (mosq && (e.failed || (!e.connack && now - attemptStarted > ConnectTimeoutMs))) {
            dropConnection();
            nextAttempt = now + retryDelay;
            retryDelay = std::min(retryDelay * 2, LastRetryMs);
            report(false, e.failed ? e.failure : "no answer from the broker");
            continue;
        }
        if (!mosq) {
            if (now < nextAttempt) {
                if (waitForEvents(std::min<std::int64_t>(nextAttempt - now, 100))) break;
                continue;
            }
            std::string why;
            attemptStarted = now;
            if (!connectNew(why)) {
                nextAttempt = now + LastRetryMs;
                report(false, why);
            }
            continue;
        }
        if (e.subscribed && !reportedServing) {
            retryDelay = FirstRetryMs;
            report(true, "answering requests on " + topic);
        }
        if (e.subscribed && inFlight.size() < MaxAnswersInFlight) {
            if (const std::optional<Request> request = nextRequest()) {
                serve(*request);
                continue;
            }
        }
        if (waitForEvents(100)) break;
    }
    if (mosq) dropConnection();
    report(false, "stopped");
}

bool HistoryServer::start(std::string* error) {
    Private& d = *m_d;
    if (d.started) return true;
    useMqttLibrary();
    if (d.options.url.tls && !d.options.caFile.isEmpty() &&
        !QFileInfo(d.options.caFile).isReadable()) {
        if (error) *error = "cannot read the CA file " + d.options.caFile.toStdString();
        return false;
    }
    if (d.history.rate < 1) {
        if (error) *error = "the history rate must be 1 record a second or more";
        return false;
    }
    const double rate = d.history.rate;
    d.bucket = std::make_unique<TokenBucket>(rate, std::max(1.0, rate / 4), d.history.clockMs());
    d.index = std::make_unique<HistoryIndex>(d.options.folder, d.options.positionFile);
    d.stopFlag = false;
    d.index->cancelWhen(&d.stopFlag);
    {
        const std::lock_guard<std::mutex> guard(d.mutex);
        d.events = {};
        d.woken = false;
        d.counts = {};
        d.queue.clear();
    }
    d.reportedServing = false;
    d.lastMessage.clear();
    d.worker = std::thread([&d] { d.run(); });
    d.started = true;
    return true;
}

void HistoryServer::stop() {
    Private& d = *m_d;
    if (!d.started) return;
    d.stopFlag = true;
    d.noted([](Private::Events& e) { e.stopping = true; });
    d.worker.join();
    d.started = false;
}

bool HistoryServer::serving() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->servingNow;
}

std::uint64_t HistoryServer::answered() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->counts.answered;
}

HistoryServer::Counts HistoryServer::counts() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->counts;
}
