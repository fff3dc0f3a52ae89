#include "Publisher.h"

#include "BacklogReader.h"
#include "RecordPayload.h"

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

struct LibraryUse {
    LibraryUse() { mosquitto_lib_init(); }
    ~LibraryUse() { mosquitto_lib_cleanup(); }
};

void useLibrary() {
    static LibraryUse once;
}

} // namespace

struct Publisher::Private {
    struct InFlight {
        std::uint64_t seq;
        PublishPosition after;
        bool acked = false;
    };

    Private(PublisherOptions o, StatusFn fn)
        : options(std::move(o)), onStatus(std::move(fn)),
          recordsTopic(Publisher::recordsTopic(options.station)),
          statusTopic(Publisher::statusTopic(options.station)) {}

    void run();
    void report(State newState, const std::string& message);
    bool connectNew(std::string& why);
    void dropConnection(std::unique_lock<std::mutex>& guard);
    void publishBatch(bool& caughtUp, int& handed);
    void acknowledge(int mid);
    void saveIfDue(std::unique_lock<std::mutex>& guard, bool now);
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

    mutable std::mutex mutex;
    std::condition_variable wake;
    // The client of the current connection or attempt; made, used and destroyed by the feeder.
    mosquitto* mosq = nullptr;
    State state = State::Connecting;
    std::string lastMessage;
    bool connected = false;
    bool attemptFailed = false;
    std::string failure; // why the current attempt or connection failed
    bool stopping = false;
    std::int64_t stopBy = 0;
    bool allAcknowledged = false;
    std::deque<InFlight> inFlight;
    std::unordered_map<int, std::uint64_t> seqOfMid;
    PublishPosition acked;
    PublishPosition saved;
    std::unique_ptr<BacklogReader> reader;
    std::uint64_t sentCount = 0;
    std::int64_t lastSave = 0;
    int offlineMid = -1;
    bool offlineAcked = false;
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

void Publisher::Private::report(State newState, const std::string& message) {
    {
        const std::lock_guard<std::mutex> guard(mutex);
        if (newState == state && message == lastMessage) return; // the same retry again
        state = newState;
        lastMessage = message;
    }
    if (onStatus) onStatus(newState, message);
}

void Publisher::Private::failed(const std::string& why) {
    {
        const std::lock_guard<std::mutex> guard(mutex);
        if (!attemptFailed) failure = why; // the first word on it is the cause
        attemptFailed = true;
        connected = false;
    }
    wake.notify_all();
}

void Publisher::Private::onConnect(mosquitto* m, void* self, int rc) {
    auto* d = static_cast<Private*>(self);
    if (rc != 0) {
        d->failed(std::string("the broker refused the connection: ") +
                  mosquitto_connack_string(rc));
        return;
    }
    mosquitto_publish(m, nullptr, d->statusTopic.c_str(), 6, "online", 1, true);
    {
        const std::lock_guard<std::mutex> guard(d->mutex);
        d->connected = true;
    }
    d->wake.notify_all();
    d->report(State::Connected, "connected");
}

void Publisher::Private::onDisconnect(mosquitto*, void* self, int rc) {
    const int error = errno;
    auto* d = static_cast<Private*>(self);
    bool wasConnected = false;
    {
        const std::lock_guard<std::mutex> guard(d->mutex);
        wasConnected = d->connected;
    }
    const std::string reason =
        rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(error)) : mosquitto_strerror(rc);
    d->failed(wasConnected ? "connection lost: " + reason : "cannot connect: " + reason);
}

void Publisher::Private::onPublish(mosquitto*, void* self, int mid) {
    static_cast<Private*>(self)->acknowledge(mid);
}

void Publisher::Private::onLog(mosquitto*, void* self, int level, const char* text) {
    // The library's own words for what failed where no callback says it: TLS, name lookup.
    if (level != MOSQ_LOG_ERR || !text) return;
    std::string message = text;
    if (message.rfind("Error: ", 0) == 0) message.erase(0, 7);
    if (message.find("OpenSSL") != std::string::npos) message = "TLS: " + message;
    static_cast<Private*>(self)->failed(message);
}

void Publisher::Private::acknowledge(int mid) {
    {
        const std::lock_guard<std::mutex> guard(mutex);
        if (mid == offlineMid) offlineAcked = true;
        const auto found = seqOfMid.find(mid);
        if (found == seqOfMid.end()) return;
        const std::uint64_t seq = found->second;
        seqOfMid.erase(found);
        if (inFlight.empty() || seq < inFlight.front().seq) return;
        const std::size_t index = seq - inFlight.front().seq;
        if (index >= inFlight.size()) return;
        inFlight[index].acked = true;
        while (!inFlight.empty() && inFlight.front().acked) {
            acked = inFlight.front().after;
            inFlight.pop_front();
        }
    }
    wake.notify_all();
}

void Publisher::Private::saveIfDue(std::unique_lock<std::mutex>& guard, bool now) {
    if (acked == saved) return;
    const std::int64_t t = clockMs();
    if (!now && t - lastSave < SaveIntervalMs) return;
    lastSave = t;
    const PublishPosition position = acked;
    const State current = state;
    guard.unlock();
    QString error;
    const bool ok = savePublishPosition(options.positionFile, position, &error);
    if (!ok)
        report(current, "cannot save the position in " + options.positionFile.toStdString() + ": " +
                            error.toStdString());
    guard.lock();
    if (ok) saved = position;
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
    if (rc == MOSQ_ERR_SUCCESS && (!options.url.user.empty() || !options.password.empty()))
        rc = mosquitto_username_pw_set(
            m, options.url.user.empty() ? nullptr : options.url.user.c_str(),
            options.password.empty() ? nullptr : options.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && options.url.tls) {
        const QByteArray caFile = options.caFile.toLocal8Bit();
        rc = mosquitto_tls_set(m, caFile.isEmpty() ? nullptr : caFile.constData(),
                               caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr,
                               nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_start(m);
    if (rc != MOSQ_ERR_SUCCESS) {
        why = mosquitto_strerror(rc);
        mosquitto_destroy(m);
        return false;
    }
    {
        const std::lock_guard<std::mutex> guard(mutex);
        mosq = m;
        attemptFailed = false;
        failure.clear();
    }
    rc = mosquitto_connect_async(m, options.url.host.c_str(), options.url.port, KeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS)
        failed("cannot connect: " + (rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno))
                                                          : std::string(mosquitto_strerror(rc))));
    return true;
}

// Ends the client; what was in flight is sent again from the position on the next one.
void Publisher::Private::dropConnection(std::unique_lock<std::mutex>& guard) {
    mosquitto* m = mosq;
    guard.unlock(); // its thread may be waiting in a callback for the mutex
    mosquitto_disconnect(m);
    mosquitto_loop_stop(m, false);
    mosquitto_destroy(m);
    guard.lock();
    mosq = nullptr;
    connected = false;
    inFlight.clear();
    seqOfMid.clear();
    reader->seek(acked);
}

// Hands records to the client while the window has room. Called with the mutex held.
void Publisher::Private::publishBatch(bool& caughtUp, int& handed) {
    std::string payload;
    while (inFlight.size() < static_cast<std::size_t>(options.window) && handed < BatchRecords) {
        const PublishPosition before = reader->position();
        BacklogReader::Record record;
        if (!reader->next(record, clockMs())) {
            caughtUp = true;
            return;
        }
        payload.clear();
        appendRecordPayload(record.seq, record.utcMs, record.fullLine, payload);
        int mid = 0;
        const int rc =
            mosquitto_publish(mosq, &mid, recordsTopic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), 1, false);
        if (rc != MOSQ_ERR_SUCCESS) { // the connection went meanwhile
            reader->seek(before);
            return;
        }
        inFlight.push_back({record.seq, reader->position(), false});
        seqOfMid[mid] = record.seq;
        ++sentCount;
        ++handed;
    }
}

void Publisher::Private::run() {
    std::unique_lock<std::mutex> guard(mutex);
    std::int64_t retryDelay = FirstRetryMs;
    std::int64_t nextAttempt = 0;
    std::int64_t attemptStarted = 0;
    bool wasConnected = false;
    bool drainScanned = false;
    for (;;) {
        const std::int64_t now = clockMs();
        if (mosq && (attemptFailed || (!connected && now - attemptStarted > ConnectTimeoutMs))) {
            const std::string why = attemptFailed ? failure : "no answer from the broker";
            dropConnection(guard);
            nextAttempt = now + retryDelay;
            retryDelay = std::min(retryDelay * 2, LastRetryMs);
            wasConnected = false;
            guard.unlock();
            report(State::Disconnected, why);
            guard.lock();
            continue;
        }
        if (!mosq && stopping) break;
        if (!mosq && now >= nextAttempt) {
            guard.unlock();
            std::string why;
            const bool made = connectNew(why);
            if (!made) report(State::Disconnected, why);
            guard.lock();
            attemptStarted = now;
            if (!made) nextAttempt = now + LastRetryMs;
            continue;
        }
        if (connected && !wasConnected) {
            wasConnected = true;
            retryDelay = FirstRetryMs;
        }

        bool caughtUp = false;
        int handed = 0;
        if (stopping && !drainScanned) {
            reader->lookNow(); // what the recorder wrote last counts too
            drainScanned = true;
        }
        if (connected) publishBatch(caughtUp, handed);
        saveIfDue(guard, false);

        if (stopping) {
            allAcknowledged = connected && caughtUp && inFlight.empty();
            if (allAcknowledged || !connected || now >= stopBy) {
                if (connected) {
                    offlineAcked = false;
                    int mid = -1;
                    if (mosquitto_publish(mosq, &mid, statusTopic.c_str(), 7, "offline", 1, true) ==
                        MOSQ_ERR_SUCCESS) {
                        offlineMid = mid;
                        wake.wait_for(guard, std::chrono::milliseconds(1000),
                                      [&] { return offlineAcked || !connected; });
                    }
                }
                if (mosq) dropConnection(guard);
                break;
            }
        }
        if (handed < BatchRecords)
            // Idle or held back: new lines, an acknowledgement or a connection wake it.
            wake.wait_for(guard, std::chrono::milliseconds(caughtUp ? 20 : 100));
    }
    saveIfDue(guard, true);
}

bool Publisher::start(std::string* error) {
    Private& d = *m_d;
    if (d.started) return true;
    useLibrary();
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
    d.acked = loaded ? *loaded : BacklogReader::endOfNewest(d.options.folder);
    // Kept at once: records recorded from now on are published, by this run or the next.
    if (!loaded && !savePublishPosition(d.options.positionFile, d.acked, &positionError)) {
        if (error)
            *error = "cannot save the position in " + d.options.positionFile.toStdString() + ": " +
                     positionError.toStdString();
        return false;
    }
    d.saved = d.acked;
    d.reader = std::make_unique<BacklogReader>(d.options.folder, d.acked);
    d.stopping = false;
    d.report(State::Connecting, "connecting");
    d.feeder = std::thread([&d] { d.run(); });
    d.started = true;
    return true;
}

bool Publisher::stop(int timeoutMs) {
    Private& d = *m_d;
    if (!d.started) return true;
    {
        const std::lock_guard<std::mutex> guard(d.mutex);
        d.stopping = true;
        d.stopBy = clockMs() + timeoutMs;
    }
    d.wake.notify_all();
    d.feeder.join(); // saves the position
    d.reader.reset();
    d.started = false;
    return d.allAcknowledged;
}

Publisher::State Publisher::state() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->state;
}

std::uint64_t Publisher::acknowledged() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->acked.seq;
}

std::uint64_t Publisher::sent() const {
    const std::lock_guard<std::mutex> guard(m_d->mutex);
    return m_d->sentCount;
}
