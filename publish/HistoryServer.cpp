#include "publish/HistoryServer.h"

#include "publish/HistoryIndex.h"
#include "publish/TokenBucket.h"
#include "wire/HandlerGate.h"
#include "wire/HistoryAnswer.h"
#include "wire/MqttConnection.h"
#include "wire/Topics.h"
#include "wire/WorkerThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t MaxWaitingRequests = 64; // more are dropped: the requester asks again
constexpr std::size_t MaxAnswersInFlight = 4;  // sent, not yet acknowledged by the broker
constexpr int Niceness = 10;

// Threads made by this one start at the same niceness. A sandbox may forbid it (EPERM): serving
// then runs at the usual priority, still rate-bound.
void lowerThisThread() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), Niceness);
}

} // namespace

// The worker holds this through a shared_ptr: a stop that lets it go leaves it all it touches.
struct HistoryServer::Private {
    struct Request {
        std::string payload;
        std::string responseTopic;
        std::string correlation; // empty: none given
    };
    // What the network thread noted, and what the caller asked.
    struct Events {
        std::uint64_t subscribedEpoch = 0; // the newest connection whose subscription holds
        std::uint64_t downEpoch = 0;       // the newest connection or attempt that ended
        std::string failure;               // why that one ended, or the subscription was refused
        std::vector<std::pair<std::uint64_t, int>> acked;
        std::deque<Request> requests;
        bool stopping = false;
    };

    Private(PublisherOptions p, HistoryOptions h, StatusFn fn)
        : options(std::move(p)), history(std::move(h)), onStatus(std::move(fn)),
          topic(historyTopic(options.station)) {
        if (!history.clockMs) history.clockMs = steadyMs;
    }

    void run(Heartbeat& heartbeat);
    Events take();
    // Waits at most ms for an event; true when stopping.
    bool waitForEvents(std::int64_t ms);
    // Waits ms unless told to stop; true when stopping.
    bool waitForStop(std::int64_t ms);
    void report(bool nowServing, const std::string& message);
    std::unique_ptr<MqttConnection> makeConnection();
    void serve(const Request& request, Heartbeat& heartbeat);
    // The worker's at its end, or the caller's when a stop let the worker go.
    void stopConnection() {
        const std::lock_guard<std::mutex> guard(connectionStop);
        connection->stop();
    }

    template <typename Change> void noted(Change&& change) {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            change(events);
            woken = true;
        }
        wake.notify_all();
    }

    const PublisherOptions options;
    HistoryOptions history;
    const StatusFn onStatus;
    const std::string topic;
    WorkerThread worker;
    bool started = false;

    mutable std::mutex mutex; // never held over a file, a call into the connection or onStatus
    std::condition_variable wake;
    Events events;
    bool woken = false;
    std::atomic<bool> stopFlag{false}; // for the counting of files, which takes no lock
    bool servingNow = false;
    std::uint64_t answeredCount = 0;
    HandlerGate reports; // closed when a stop lets the worker go

    // The worker's alone.
    std::unique_ptr<MqttConnection> connection;
    std::mutex connectionStop;
    std::uint64_t epoch = 0; // the connection it serves on; 0 while none is subscribed
    std::uint64_t downSeen = 0;
    bool reportedServing = false;
    std::string lastMessage;
    std::set<int> inFlight;
    std::deque<Request> waiting;
    std::unique_ptr<HistoryIndex> index;
    std::unique_ptr<TokenBucket> bucket;
    std::string answer;
};

HistoryServer::HistoryServer(PublisherOptions publisher, HistoryOptions history, StatusFn onStatus)
    : m_d(std::make_shared<Private>(std::move(publisher), std::move(history),
                                    std::move(onStatus))) {}

HistoryServer::~HistoryServer() {
    stop();
}

std::unique_ptr<MqttConnection> HistoryServer::Private::makeConnection() {
    MqttConnection::Options o;
    o.broker = options.broker;
    o.clientId = options.station + "-history-" + std::to_string(::getpid());
    o.protocol = MqttConnection::Protocol::V5;
    o.subscriptions = {{topic, 1}};
    o.niceness = Niceness;
    o.name = "history of " + options.station + ": network";
    MqttConnection::Handlers h;
    // The network thread's: note and wake the worker, which stops the connection before it ends.
    h.subscribed = [this](std::uint64_t e, bool granted, const std::string& why) {
        noted([&](Events& ev) {
            if (granted)
                ev.subscribedEpoch = std::max(ev.subscribedEpoch, e);
            else
                ev.failure = why;
        });
    };
    h.disconnected = [this](std::uint64_t e, const std::string& why) {
        noted([&](Events& ev) {
            ev.downEpoch = std::max(ev.downEpoch, e);
            ev.failure = why;
        });
    };
    h.acknowledged = [this](std::uint64_t e, int mid) {
        noted([e, mid](Events& ev) { ev.acked.emplace_back(e, mid); });
    };
    h.message = [this](const MqttConnection::Message& m) {
        if (m.responseTopic.empty()) return; // nowhere to answer
        Request request;
        request.responseTopic = std::string(m.responseTopic);
        request.correlation = std::string(m.correlation);
        request.payload = std::string(m.payload);
        noted([&](Events& e) {
            if (e.requests.size() < MaxWaitingRequests) e.requests.push_back(std::move(request));
        });
    };
    return std::make_unique<MqttConnection>(std::move(o), std::move(h));
}

HistoryServer::Private::Events HistoryServer::Private::take() {
    Events taken;
    const std::lock_guard<std::mutex> guard(mutex);
    taken.subscribedEpoch = events.subscribedEpoch;
    taken.downEpoch = events.downEpoch;
    taken.failure = events.failure;
    taken.acked.swap(events.acked);
    taken.requests.swap(events.requests);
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
    if (onStatus) reports.pass([&] { onStatus(nowServing, message); });
}

void HistoryServer::Private::serve(const Request& request, Heartbeat& heartbeat) {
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
            heartbeat.beat();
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
    MqttConnection::Properties properties;
    properties.correlation = request.correlation;
    int mid = 0;
    // Failing, the connection is going: the requester asks again on the next.
    if (connection->publish(epoch, request.responseTopic, answer, 1, false, &mid, &properties))
        inFlight.insert(mid);
    const std::lock_guard<std::mutex> guard(mutex);
    ++answeredCount;
}

void HistoryServer::Private::run(Heartbeat& heartbeat) {
    lowerThisThread();
    report(false, "connecting");
    for (;;) {
        heartbeat.beat();
        Events e = take();
        if (e.stopping) break;
        for (const auto& [ackEpoch, mid] : e.acked)
            if (ackEpoch == epoch) inFlight.erase(mid);
        for (Request& r : e.requests)
            if (waiting.size() < MaxWaitingRequests) waiting.push_back(std::move(r));
        if (e.downEpoch > downSeen) {
            downSeen = e.downEpoch;
            if (epoch != 0 && e.downEpoch >= epoch) {
                epoch = 0;
                inFlight.clear();
            }
            report(false, e.failure);
        }
        if (epoch == 0 && e.subscribedEpoch > e.downEpoch) {
            epoch = e.subscribedEpoch;
            report(true, "answering requests on " + topic);
        } else if (epoch == 0 && !e.failure.empty() && e.downEpoch == downSeen) {
            report(false, e.failure); // the subscription was refused
        }
        if (epoch != 0 && !waiting.empty() && inFlight.size() < MaxAnswersInFlight) {
            const Request request = std::move(waiting.front());
            waiting.pop_front();
            serve(request, heartbeat);
            continue;
        }
        if (waitForEvents(100)) break;
    }
    stopConnection();
    report(false, "stopped");
}

bool HistoryServer::start(std::string* error) {
    Private& d = *m_d;
    if (d.started) return true;
    if (d.history.rate < 1) {
        if (error) *error = "the history rate must be 1 record a second or more";
        return false;
    }
    const double rate = d.history.rate;
    d.bucket = std::make_unique<TokenBucket>(rate, std::max(1.0, rate / 4), d.history.clockMs());
    d.index =
        std::make_unique<HistoryIndex>(d.options.folder, d.options.port, d.options.positionFile);
    d.stopFlag = false;
    d.index->cancelWhen(&d.stopFlag);
    {
        const std::lock_guard<std::mutex> guard(d.mutex);
        d.events = {};
        d.woken = false;
        d.answeredCount = 0;
    }
    d.epoch = 0;
    d.downSeen = 0;
    d.reportedServing = false;
    d.lastMessage.clear();
    d.waiting.clear();
    // Started last: what it notes from now on is kept.
    d.connection = d.makeConnection();
    if (!d.connection->start(error)) {
        d.connection.reset();
        return false;
    }
    d.worker.start("history of " + d.options.station,
                   [p = m_d](Heartbeat& heartbeat) { p->run(heartbeat); });
    d.started = true;
    return true;
}

void HistoryServer::stop() {
    Private& d = *m_d;
    if (!d.started) return;
    d.started = false;
    d.stopFlag = true;
    d.noted([](Private::Events& e) { e.stopping = true; });
    if (d.worker.join(2 * WorkerThread::StopBoundMs)) {
        d.connection.reset();
        return;
    }
    // Let go: it keeps what it uses, says nothing more, and a new start() gets anew. Its
    // connection ends now, so the next one's client id is not fought over.
    d.reports.close();
    d.stopConnection();
    m_d = std::make_shared<Private>(d.options, d.history, d.onStatus);
}

bool HistoryServer::serving() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->servingNow;
}

std::uint64_t HistoryServer::answered() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->answeredCount;
}
