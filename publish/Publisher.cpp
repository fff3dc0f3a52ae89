#include "publish/Publisher.h"

#include "publish/BacklogReader.h"
#include "publish/MqttLibrary.h"
#include "publish/RecordPayload.h"

#include <mosquitto.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t clockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

constexpr int KeepAliveSeconds = 30;
constexpr std::int64_t SaveIntervalMs = 1000;
constexpr int BatchRecords = 256; // handed over per pass of the feeder
constexpr std::int64_t FirstRetryMs = 1000;
constexpr std::int64_t LastRetryMs = 30000;
constexpr std::int64_t ConnectTimeoutMs = 15000;
constexpr std::int64_t OfflineAckMs = 1000;

} // namespace

// Three threads meet here. The caller's starts, stops and asks. libmosquitto's network thread
// only notes what happened (Events) and wakes the feeder. The feeder does all the rest: the
// files, the client, the matching of acknowledgements to records and every call of onStatus,
// so a consumer hears of things in the order they happened and no callback of the network
// thread ever waits on the disk.
struct Publisher::Private {
    struct InFlight {
        std::uint64_t seq;
        PublishPosition after;
        bool acked = false;
    };
    // What the network thread noted of the current client, and what the caller asked.
    struct Events {
        bool connack = false;   // the broker took the connection
        bool failed = false;    // the attempt or the connection failed
        std::string failure;    // why; the first word on it is the cause
        std::vector<int> acked; // the mids the broker acknowledged, in order
        bool stopping = false;
        std::int64_t stopBy = 0;
        bool stale = false; // the status wanted: "stale", else "online"
    };

    Private(PublisherOptions o, StatusFn fn)
        : options(std::move(o)), onStatus(std::move(fn)),
          recordsTopic(Publisher::recordsTopic(options.station)),
          statusTopic(Publisher::statusTopic(options.station)) {}

    // The feeder's.
    void run();
    Events take();
    void waitForEvents(std::int64_t ms);
    void report(State newState, const std::string& message);
    bool connectNew(std::string& why);
    void dropConnection();
    void publishBatch(bool& caughtUp, int& handed);
    void reportReading();
    void applyAcks(const std::vector<int>& mids);
    void sendOffline();
    void sendStatus(bool stale);
    void saveIfDue(bool now);

    // The caller's.
    void askToStop(int timeoutMs);

    // The network thread's (onLog also runs in whichever thread calls into libmosquitto, and
    // the caller notes a stop the same way): changes events and wakes the feeder.
    template <typename Change> void noted(Change&& change) {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            change(events);
            woken = true;
        }
        wake.notify_all();
    }
    void failed(const std::string& why);
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    const PublisherOptions options;
    const StatusFn onStatus;
    const std::string recordsTopic;
    const std::string statusTopic;
    std::thread feeder;
    bool started = false;

    // Held for a few assignments only: never over a file, a call into libmosquitto or onStatus.
    mutable std::mutex mutex;
    std::condition_variable wake;
    Events events;
    bool woken = false; // events changed since the feeder last took them
    State state = State::Connecting;
    std::uint64_t ackedSeq = 0;
    std::uint64_t sentCount = 0;
    bool ended = false; // the feeder is past its last use of anything but these
    std::vector<std::function<void(bool)>> whenStopped;

    // The feeder's alone while it runs; start() sets them up, stop() reads them after it ended.
    mosquitto* mosq = nullptr; // the client of the current connection or attempt
    bool connected = false;    // "online" sent and Connected reported for it
    State reportedState = State::Connecting;
    std::string lastMessage;
    std::deque<InFlight> inFlight;
    std::unordered_map<int, std::uint64_t> seqOfMid;
    PublishPosition acked;
    PublishPosition saved;
    std::unique_ptr<BacklogReader> reader;
    std::string payload;
    std::string readFailure; // the last one reported, empty once reading works
    QString readFailurePath;
    std::int64_t lastSave = 0;
    int offlineMid = -1;
    bool staleSent = false; // what the connection's status says
    bool offlineAcked = false;
    bool allAcknowledged = false; // set before ended, read after it
};

QString Publisher::positionFile(const QString& folder, const std::string& station) {
    return QDir(folder).filePath(
        QStringLiteral("nivrec-publish-%1.position").arg(QString::fromStdString(station)));
}

std::string Publisher::recordsTopic(const std::string& station) {
    return "nivrec/" + station + "/records";
}

std::string Publisher::statusTopic(const std::string& station) {
    return "nivrec/" + station + "/status";
}

bool Publisher::validStation(const std::string& station) {
    if (station.empty() || station.size() > 100) return false;
    for (const char c : station)
        if (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

Publisher::Publisher(PublisherOptions options, StatusFn onStatus)
    : m_d(std::make_unique<Private>(std::move(options), std::move(onStatus))) {}

Publisher::~Publisher() {
    stop();
}

void Publisher::Private::failed(const std::string& why) {
    noted([&](Events& e) {
        if (!e.failed) e.failure = why;
        e.failed = true;
    });
}

void Publisher::Private::onConnect(mosquitto*, void* self, int rc) {
    auto* d = static_cast<Private*>(self);
    if (rc != 0) {
        d->failed(std::string("the broker refused the connection: ") +
                  mosquitto_connack_string(rc));
        return;
    }
    d->noted([](Events& e) { e.connack = true; });
}

void Publisher::Private::onDisconnect(mosquitto*, void* self, int rc) {
    const int error = errno;
    auto* d = static_cast<Private*>(self);
    const std::string reason =
        rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(error)) : mosquitto_strerror(rc);
    d->noted([&](Events& e) {
        if (!e.failed) e.failure = (e.connack ? "connection lost: " : "cannot connect: ") + reason;
        e.failed = true;
    });
}

void Publisher::Private::onPublish(mosquitto*, void* self, int mid) {
    static_cast<Private*>(self)->noted([mid](Events& e) { e.acked.push_back(mid); });
}

void Publisher::Private::onLog(mosquitto*, void* self, int level, const char* text) {
    // The library's own words for what failed where no callback says it: TLS, name lookup.
    if (level != MOSQ_LOG_ERR || !text) return;
    std::string message = text;
    if (message.rfind("Error: ", 0) == 0) message.erase(0, 7);
    if (message.find("OpenSSL") != std::string::npos) message = "TLS: " + message;
    static_cast<Private*>(self)->failed(message);
}

Publisher::Private::Events Publisher::Private::take() {
    Events taken;
    const std::lock_guard<std::mutex> guard(mutex);
    taken.connack = events.connack;
    taken.failed = events.failed;
    taken.failure = events.failure;
    taken.acked.swap(events.acked);
    taken.stopping = events.stopping;
    taken.stopBy = events.stopBy;
    taken.stale = events.stale;
    woken = false;
    return taken;
}

void Publisher::Private::waitForEvents(std::int64_t ms) {
    std::unique_lock<std::mutex> guard(mutex);
    wake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return woken; });
}

void Publisher::Private::report(State newState, const std::string& message) {
    if (newState == reportedState && message == lastMessage) return; // the same retry again
    reportedState = newState;
    lastMessage = message;
    {
        const std::lock_guard<std::mutex> guard(mutex);
        state = newState;
    }
    if (onStatus) onStatus(newState, message);
}

void Publisher::Private::applyAcks(const std::vector<int>& mids) {
    for (const int mid : mids) {
        if (mid == offlineMid) offlineAcked = true;
        const auto found = seqOfMid.find(mid);
        if (found == seqOfMid.end()) continue;
        const std::uint64_t seq = found->second;
        seqOfMid.erase(found);
        if (inFlight.empty() || seq < inFlight.front().seq) continue;
        const std::size_t index = seq - inFlight.front().seq;
        if (index < inFlight.size()) inFlight[index].acked = true;
    }
    if (inFlight.empty() || !inFlight.front().acked) return;
    while (!inFlight.empty() && inFlight.front().acked) {
        acked = inFlight.front().after;
        inFlight.pop_front();
    }
    // Into another file: kept before anyone hears of it, so the files it has passed can go
    // (rotated away, a spool emptied) while the position file still numbers what follows.
    if (acked.file != saved.file) saveIfDue(true);
    const std::lock_guard<std::mutex> guard(mutex);
    ackedSeq = acked.seq;
}

void Publisher::Private::saveIfDue(bool now) {
    if (acked == saved) return;
    const std::int64_t t = clockMs();
    if (!now && t - lastSave < SaveIntervalMs) return;
    lastSave = t;
    QString error;
    if (savePublishPosition(options.positionFile, acked, &error))
        saved = acked;
    else
        report(reportedState, "cannot save the position in " + options.positionFile.toStdString() +
                                  ": " + error.toStdString());
}

// A new client for each connection: nothing of an old one is sent again behind our back.
bool Publisher::Private::connectNew(std::string& why) {
    mosquitto* m = mosquitto_new(("nivrec-" + options.station).c_str(), true, this);
    if (!m) {
        why = "cannot make an MQTT client";
        return false;
    }
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The library's own limit of records in flight (20 unless told) would queue the rest.
    mosquitto_max_inflight_messages_set(m, static_cast<unsigned>(options.window));
    mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1); // a record goes out at once
    mosquitto_connect_callback_set(m, &Private::onConnect);
    mosquitto_disconnect_callback_set(m, &Private::onDisconnect);
    mosquitto_publish_callback_set(m, &Private::onPublish);
    mosquitto_log_callback_set(m, &Private::onLog);
    int rc = mosquitto_will_set(m, statusTopic.c_str(), 7, "offline", 1, true);
    if (rc == MOSQ_ERR_SUCCESS) rc = setMqttLogin(m, options.url, options.password, options.caFile);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_start(m);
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

// Ends the client; what was in flight is sent again from the position on the next one.
void Publisher::Private::dropConnection() {
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
    mosq = nullptr;
    connected = false;
    std::vector<int> last;
    {
        const std::lock_guard<std::mutex> guard(mutex);
        last.swap(events.acked);
        events.connack = false;
        events.failed = false;
        events.failure.clear();
    }
    applyAcks(last); // acknowledged before the end: not sent again
    inFlight.clear();
    seqOfMid.clear();
    offlineMid = -1;
    reader->seek(acked);
}

// Hands records to the client while the window has room.
void Publisher::Private::publishBatch(bool& caughtUp, int& handed) {
    while (inFlight.size() < static_cast<std::size_t>(options.window) && handed < BatchRecords) {
        const PublishPosition before = reader->position();
        BacklogReader::Record record;
        if (!reader->next(record, clockMs())) {
            caughtUp = true;
            break;
        }
        payload.clear();
        appendRecordPayload(record.seq, record.utcMs, record.fullLine, payload);
        int mid = 0;
        const int rc =
            mosquitto_publish(mosq, &mid, recordsTopic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), 1, false);
        if (rc != MOSQ_ERR_SUCCESS) { // the connection went meanwhile
            reader->seek(before);
            break;
        }
        // Its acknowledgement may be noted already: it is matched at the next take().
        inFlight.push_back({record.seq, reader->position(), false});
        seqOfMid[mid] = record.seq;
        ++handed;
    }
    if (handed == 0) return;
    const std::lock_guard<std::mutex> guard(mutex);
    sentCount += static_cast<std::uint64_t>(handed);
}

// Once per new failure, and once when reading works again; the state stays as it is.
void Publisher::Private::reportReading() {
    const QString error = reader->error();
    if (error.isEmpty()) {
        if (readFailure.empty()) return;
        readFailure.clear();
        report(reportedState, "reading " + readFailurePath.toStdString() + " again");
        return;
    }
    const QString path = QDir(options.folder).filePath(reader->errorFile());
    std::string failure = "cannot read " + path.toStdString() + ": " + error.toStdString();
    if (failure == readFailure) return;
    readFailure = std::move(failure);
    readFailurePath = path;
    report(reportedState, readFailure);
}

void Publisher::Private::sendStatus(bool stale) {
    const char* const text = stale ? "stale" : "online";
    // Failing, the connection is going: the next one says it.
    if (mosquitto_publish(mosq, nullptr, statusTopic.c_str(), static_cast<int>(std::strlen(text)),
                          text, 1, true) == MOSQ_ERR_SUCCESS)
        staleSent = stale;
}

void Publisher::Private::sendOffline() {
    int mid = -1;
    if (mosquitto_publish(mosq, &mid, statusTopic.c_str(), 7, "offline", 1, true) !=
        MOSQ_ERR_SUCCESS)
        return;
    offlineMid = mid;
    offlineAcked = false;
    const std::int64_t until = clockMs() + OfflineAckMs;
    for (;;) {
        const Events e = take();
        applyAcks(e.acked);
        const std::int64_t left = until - clockMs();
        if (offlineAcked || e.failed || left <= 0) return;
        waitForEvents(left);
    }
}

void Publisher::Private::run() {
    report(State::Connecting, "connecting");
    std::int64_t retryDelay = FirstRetryMs;
    std::int64_t nextAttempt = 0;
    std::int64_t attemptStarted = 0;
    bool drainScanned = false;
    for (;;) {
        const Events e = take();
        applyAcks(e.acked);
        const std::int64_t now = clockMs();
        if (mosq && (e.failed || (!e.connack && now - attemptStarted > ConnectTimeoutMs))) {
            dropConnection();
            nextAttempt = now + retryDelay;
            retryDelay = std::min(retryDelay * 2, LastRetryMs);
            report(State::Disconnected, e.failed ? e.failure : "no answer from the broker");
            continue;
        }
        if (!mosq && e.stopping) break;
        if (!mosq && now >= nextAttempt) {
            std::string why;
            attemptStarted = now;
            if (!connectNew(why)) {
                nextAttempt = now + LastRetryMs;
                report(State::Disconnected, why);
            }
            continue;
        }
        if (mosq && e.connack && !connected) {
            connected = true;
            retryDelay = FirstRetryMs;
            sendStatus(e.stale);
            report(State::Connected, "connected");
        } else if (connected && e.stale != staleSent) {
            sendStatus(e.stale);
        }

        bool caughtUp = false;
        int handed = 0;
        if (e.stopping && !drainScanned) {
            reader->lookNow(); // what the recorder wrote last counts too
            drainScanned = true;
        }
        if (connected) {
            publishBatch(caughtUp, handed);
            reportReading();
        }
        saveIfDue(false);

        if (e.stopping) {
            allAcknowledged = connected && caughtUp && inFlight.empty();
            if (allAcknowledged || !connected || now >= e.stopBy) {
                if (connected) sendOffline();
                if (mosq) dropConnection();
                break;
            }
        }
        if (handed < BatchRecords)
            // Idle or held back: an acknowledgement, a connection or a stop wakes it, new
            // lines the next look.
            waitForEvents(caughtUp ? 20 : 100);
    }
    saveIfDue(true);
    std::vector<std::function<void(bool)>> done;
    {
        const std::lock_guard<std::mutex> guard(mutex);
        ended = true;
        done.swap(whenStopped);
    }
    for (const auto& fn : done)
        fn(allAcknowledged);
}

void Publisher::Private::askToStop(int timeoutMs) {
    const std::int64_t by = clockMs() + timeoutMs;
    noted([by](Events& e) {
        e.stopBy = e.stopping ? std::min(e.stopBy, by) : by;
        e.stopping = true;
    });
}

bool Publisher::start(std::string* error) {
    Private& d = *m_d;
    if (d.started) {
        {
            const std::lock_guard<std::mutex> guard(d.mutex);
            if (!d.events.stopping) return true;
        }
        d.feeder.join(); // the stop stopAsync() asked for
        d.reader.reset();
        d.started = false;
    }
    useMqttLibrary();
    if (d.options.url.tls && !d.options.caFile.isEmpty() &&
        !QFileInfo(d.options.caFile).isReadable()) {
        if (error) *error = "cannot read the CA file " + d.options.caFile.toStdString();
        return false;
    }
    QString positionError;
    const std::optional<PublishPosition> loaded =
        loadPublishPosition(d.options.positionFile, &positionError);
    if (!positionError.isEmpty()) {
        if (error)
            *error = d.options.positionFile.toStdString() + ": " + positionError.toStdString();
        return false;
    }
    d.acked = loaded ? *loaded : BacklogReader::endOfNewest(d.options.folder, d.options.port);
    // Kept at once: records recorded from now on are published, by this run or the next.
    if (!loaded && !savePublishPosition(d.options.positionFile, d.acked, &positionError)) {
        if (error)
            *error = "cannot save the position in " + d.options.positionFile.toStdString() + ": " +
                     positionError.toStdString();
        return false;
    }
    d.saved = d.acked;
    d.reader = std::make_unique<BacklogReader>(d.options.folder, d.options.port, d.acked);
    d.allAcknowledged = false;
    {
        const std::lock_guard<std::mutex> guard(d.mutex);
        const bool stale = d.events.stale;
        d.events = {};
        d.events.stale = stale;
        d.woken = false;
        d.ackedSeq = d.acked.seq;
        d.ended = false;
    }
    d.feeder = std::thread([&d] { d.run(); });
    d.started = true;
    return true;
}

bool Publisher::stop(int timeoutMs) {
    Private& d = *m_d;
    if (!d.started) return true;
    d.askToStop(timeoutMs);
    d.feeder.join(); // saves the position
    d.reader.reset();
    d.started = false;
    return d.allAcknowledged;
}

void Publisher::stopAsync(int timeoutMs, std::function<void(bool allAcknowledged)> done) {
    Private& d = *m_d;
    if (d.started) {
        std::unique_lock<std::mutex> guard(d.mutex);
        if (!d.ended) {
            if (done) d.whenStopped.push_back(std::move(done));
            guard.unlock();
            d.askToStop(timeoutMs);
            return;
        }
    }
    if (done) done(!d.started || d.allAcknowledged);
}

void Publisher::setStale(bool stale) {
    m_d->noted([stale](Private::Events& e) { e.stale = stale; });
}

Publisher::State Publisher::state() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->state;
}

std::uint64_t Publisher::acknowledged() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->ackedSeq;
}

std::uint64_t Publisher::sent() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->sentCount;
}
