#include "Publisher.h"

#include "BacklogReader.h"
#include "RecordPayload.h"

#include <mosquitto.h>

#include <QFileInfo>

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
    void acknowledge(int mid);
    bool saveIfDue(std::unique_lock<std::mutex>& guard, bool now);

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    const PublisherOptions options;
    const StatusFn onStatus;
    const std::string recordsTopic;
    const std::string statusTopic;
    mosquitto* mosq = nullptr;
    std::thread feeder;
    bool started = false;

    mutable std::mutex mutex;
    std::condition_variable wake;
    State state = State::Connecting;
    std::string lastMessage;
    bool connected = false;
    std::uint64_t generation = 0; // connections made
    bool stopping = false;
    std::deque<InFlight> inFlight;
    std::unordered_map<int, std::uint64_t> seqOfMid;
    PublishPosition acked;
    PublishPosition saved;
    std::unique_ptr<BacklogReader> reader;
    std::uint64_t drainWanted = 0;
    std::uint64_t drainDone = 0;
    std::uint64_t sentCount = 0;
    std::int64_t lastSave = 0;
    int offlineMid = -1;
    bool offlineAcked = false;
};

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

void Publisher::Private::onConnect(mosquitto* m, void* self, int rc) {
    auto* d = static_cast<Private*>(self);
    if (rc != 0) {
        d->report(State::Disconnected, std::string("the broker refused the connection: ") +
                                           mosquitto_connack_string(rc));
        return;
    }
    mosquitto_publish(m, nullptr, d->statusTopic.c_str(), 6, "online", 1, true);
    {
        const std::lock_guard<std::mutex> guard(d->mutex);
        d->connected = true;
        ++d->generation;
    }
    d->wake.notify_all();
    d->report(State::Connected, "connected");
}

void Publisher::Private::onDisconnect(mosquitto*, void* self, int rc) {
    auto* d = static_cast<Private*>(self);
    {
        const std::lock_guard<std::mutex> guard(d->mutex);
        d->connected = false;
        if (d->stopping) return;
    }
    d->wake.notify_all();
    d->report(State::Disconnected, rc == 0
                                       ? std::string("disconnected")
                                       : std::string("connection lost: ") + mosquitto_strerror(rc));
}

void Publisher::Private::onPublish(mosquitto*, void* self, int mid) {
    static_cast<Private*>(self)->acknowledge(mid);
}

void Publisher::Private::onLog(mosquitto*, void* self, int level, const char* text) {
    // The library's own words for what failed where no callback says it: TLS, name lookup.
    if (level != MOSQ_LOG_ERR || !text) return;
    std::string message = text;
    if (message.rfind("Error: ", 0) == 0) message.erase(0, 7);
    static_cast<Private*>(self)->report(State::Disconnected, message);
}

void Publisher::Private::acknowledge(int mid) {
    {
        const std::lock_guard<std::mutex> guard(mutex);
        if (mid == offlineMid) offlineAcked = true;
        const auto found = seqOfMid.find(mid);
        if (found == seqOfMid.end()) return; // sent before the last reconnection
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

bool Publisher::Private::saveIfDue(std::unique_lock<std::mutex>& guard, bool now) {
    if (acked == saved) return true;
    const std::int64_t t = clockMs();
    if (!now && t - lastSave < SaveIntervalMs) return true;
    lastSave = t;
    const PublishPosition position = acked;
    guard.unlock();
    QString error;
    const bool ok = savePublishPosition(options.positionFile, position, &error);
    guard.lock();
    if (ok) {
        saved = position;
    } else {
        const State current = state;
        guard.unlock();
        report(current, "cannot save the position in " + options.positionFile.toStdString() + ": " +
                            error.toStdString());
        guard.lock();
    }
    return ok;
}

void Publisher::Private::run() {
    std::unique_lock<std::mutex> guard(mutex);
    std::uint64_t seenGeneration = 0;
    std::uint64_t scannedFor = 0;
    std::string payload;
    while (!stopping) {
        if (generation != seenGeneration) {
            // A new connection: what was in flight goes again, after the position.
            seenGeneration = generation;
            inFlight.clear();
            seqOfMid.clear();
            reader->seek(acked);
        }
        const std::uint64_t drainTicket = drainWanted;
        if (drainTicket != scannedFor) {
            reader->lookNow();
            scannedFor = drainTicket;
        }
        bool caughtUp = false;
        int handed = 0;
        while (connected && !stopping &&
               inFlight.size() < static_cast<std::size_t>(options.window) &&
               handed < BatchRecords) {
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
                mosquitto_publish(mosq, &mid, recordsTopic.c_str(),
                                  static_cast<int>(payload.size()), payload.data(), 1, false);
            if (rc != MOSQ_ERR_SUCCESS) { // connection lost meanwhile: sent after the next one
                reader->seek(before);
                break;
            }
            inFlight.push_back({record.seq, reader->position(), false});
            seqOfMid[mid] = record.seq;
            ++sentCount;
            ++handed;
        }
        if (caughtUp && inFlight.empty()) drainDone = scannedFor;
        if (caughtUp) wake.notify_all(); // a stop() waiting
        saveIfDue(guard, false);
        if (handed < BatchRecords && !stopping)
            // Idle or held back: new lines, an acknowledgement or a connection wake it.
            wake.wait_for(guard, std::chrono::milliseconds(caughtUp ? 20 : 100));
    }
    saveIfDue(guard, true);
}

bool Publisher::start(std::string* error) {
    Private& d = *m_d;
    if (d.started) return true;
    useLibrary();
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (d.mosq) mosquitto_destroy(d.mosq);
        d.mosq = nullptr;
        return false;
    };

    QString positionError;
    const std::optional<PublishPosition> loaded =
        loadPublishPosition(d.options.positionFile, &positionError);
    if (!positionError.isEmpty())
        return fail(d.options.positionFile.toStdString() + ": " + positionError.toStdString());
    d.acked = loaded ? *loaded : BacklogReader::endOfNewest(d.options.folder);
    d.saved = loaded ? *loaded : PublishPosition{};
    d.reader = std::make_unique<BacklogReader>(d.options.folder, d.acked);

    const std::string clientId = "nivrec-" + d.options.station;
    d.mosq = mosquitto_new(clientId.c_str(), true, &d);
    if (!d.mosq) return fail("cannot make an MQTT client");
    mosquitto_int_option(d.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(d.mosq, MOSQ_OPT_SEND_MAXIMUM, d.options.window);
    mosquitto_connect_callback_set(d.mosq, &Private::onConnect);
    mosquitto_disconnect_callback_set(d.mosq, &Private::onDisconnect);
    mosquitto_publish_callback_set(d.mosq, &Private::onPublish);
    mosquitto_log_callback_set(d.mosq, &Private::onLog);
    mosquitto_reconnect_delay_set(d.mosq, 1, 30, true);
    int rc = mosquitto_will_set(d.mosq, d.statusTopic.c_str(), 7, "offline", 1, true);
    if (rc != MOSQ_ERR_SUCCESS) return fail(mosquitto_strerror(rc));
    if (!d.options.url.user.empty() || !d.options.password.empty()) {
        rc = mosquitto_username_pw_set(
            d.mosq, d.options.url.user.empty() ? nullptr : d.options.url.user.c_str(),
            d.options.password.empty() ? nullptr : d.options.password.c_str());
        if (rc != MOSQ_ERR_SUCCESS) return fail(mosquitto_strerror(rc));
    }
    if (d.options.url.tls) {
        const QByteArray caFile = d.options.caFile.toLocal8Bit();
        if (!caFile.isEmpty() && !QFileInfo(d.options.caFile).isReadable())
            return fail("cannot read the CA file " + caFile.toStdString());
        rc = mosquitto_tls_set(d.mosq, caFile.isEmpty() ? nullptr : caFile.constData(),
                               caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr,
                               nullptr);
        if (rc != MOSQ_ERR_SUCCESS) return fail(std::string("TLS: ") + mosquitto_strerror(rc));
    }
    d.report(State::Connecting, "connecting");
    // A failure to connect now is retried by the network thread like a later one.
    rc = mosquitto_connect_async(d.mosq, d.options.url.host.c_str(), d.options.url.port,
                                 KeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS)
        d.report(State::Disconnected, rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno))
                                                           : std::string(mosquitto_strerror(rc)));
    rc = mosquitto_loop_start(d.mosq);
    if (rc != MOSQ_ERR_SUCCESS) return fail(mosquitto_strerror(rc));
    d.stopping = false;
    d.feeder = std::thread([&d] { d.run(); });
    d.started = true;
    return true;
}

bool Publisher::stop(int timeoutMs) {
    Private& d = *m_d;
    if (!d.started) return true;
    bool all = false;
    {
        std::unique_lock<std::mutex> guard(d.mutex);
        const std::uint64_t ticket = ++d.drainWanted;
        d.wake.notify_all();
        all = d.wake.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            return d.drainDone >= ticket || !d.connected;
        }) && d.drainDone >= ticket;
        d.offlineAcked = false;
        if (d.connected) {
            int mid = -1;
            if (mosquitto_publish(d.mosq, &mid, d.statusTopic.c_str(), 7, "offline", 1, true) ==
                MOSQ_ERR_SUCCESS) {
                d.offlineMid = mid;
                d.wake.wait_for(guard, std::chrono::milliseconds(1000),
                                [&] { return d.offlineAcked || !d.connected; });
            }
        }
        d.stopping = true;
    }
    d.wake.notify_all();
    d.feeder.join(); // saves the position
    mosquitto_disconnect(d.mosq);
    mosquitto_loop_stop(d.mosq, false);
    mosquitto_destroy(d.mosq);
    d.mosq = nullptr;
    d.reader.reset();
    d.started = false;
    return all;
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
