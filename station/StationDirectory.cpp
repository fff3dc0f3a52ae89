/*
 * Folds the status and record messages of many stations into one table sorted by station name. The
 * connection's handlers run on its network thread and add to a map in Shared under its mutex; on a
 * timer, refresh() takes that map away on the owner's thread, where the rows and rates live
 * without a lock. start() begins with stop(), which halts the client before the state shared with
 * it goes. refresh() sends its signals last, once the rows are complete.
 */
#include "station/StationDirectory.h"

#include "wire/MqttConnection.h"
#include "wire/RecordMessage.h"
#include "wire/StatusMessage.h"
#include "wire/Topics.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <mutex>
#include <unistd.h>

// Between the network thread and the owner's: held for a map update at a time.
struct StationDirectory::Shared {
    std::mutex mutex;
    std::unordered_map<std::string, Gathered> gathered;
    bool connectionChanged = false;
    bool connected = false;
    std::string connection = "connecting";
    std::string key; // the network thread's, reused so a record costs no allocation
};

StationDirectory::StationDirectory(QObject* parent)
    : QObject(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    m_timer.setInterval(RefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &StationDirectory::refresh);
}

StationDirectory::~StationDirectory() {
    stop();
}

QString StationDirectory::stateText(State state) {
    switch (state) {
    case State::Online:
        return QStringLiteral("online");
    case State::Stale:
        return QStringLiteral("stale");
    case State::Offline:
        break;
    }
    return QStringLiteral("offline");
}

bool StationDirectory::start(const BrokerSettings& settings, QString* error) {
    stop();
    m_shared = std::make_shared<Shared>();
    // Numbers the clients of this process: with the process id it keeps client ids apart, since an
    // MQTT broker closes an older connection when a new one takes the same id.
    static int instances = 0;
    const std::string id =
        "nivrec-stations-" + std::to_string(::getpid()) + "-" + std::to_string(++instances);
    MqttConnection::Handlers h;
    // Weak, so the connection handlers do not keep Shared alive: once stop() has let go of it,
    // note does nothing.
    std::weak_ptr<Shared> shared = m_shared;
    // Connected once its subscriptions hold: from then on nothing published is missed.
    const auto note = [shared](bool connected, const std::string& why) {
        if (const auto s = shared.lock()) {
            const std::lock_guard<std::mutex> guard(s->mutex);
            s->connected = connected;
            s->connection = why;
            s->connectionChanged = true;
        }
    };
    h.connected = [note](std::uint64_t) { note(false, "subscribing"); };
    h.disconnected = [note](std::uint64_t, const std::string& why) { note(false, why); };
    h.subscribed = [note](std::uint64_t, bool granted, const std::string& why) {
        note(granted, granted ? std::string("connected") : why);
    };
    // Unlike note, this reaches m_shared without a check, so the client must be stopped before
    // m_shared is reset, as stop() does.
    h.message = [this](const MqttConnection::Message& m) { noteMessage(m.topic, m.payload); };
    MqttConnection::Options o;
    o.broker = settings;
    o.clientId = id;
    // Records at QoS 0: a count, where a record lost to a reconnection costs nothing.
    o.subscriptions = {{allStatusTopics(), 1}, {allRecordsTopics(), 0}};
    o.name = "stations of " + settings.url.toString() + ": network";
    m_client = std::make_unique<MqttConnection>(std::move(o), std::move(h));
    std::string why;
    if (!m_client->start(&why)) {
        m_client.reset();
        m_connection = QString::fromStdString(why);
        if (error) *error = m_connection;
        Q_EMIT connectionChanged();
        return false;
    }
    m_connection = QStringLiteral("connecting");
    m_timer.start();
    Q_EMIT connectionChanged();
    return true;
}

void StationDirectory::stop() {
    m_timer.stop();
    if (m_client) m_client->stop(); // no handler runs any more: nothing touches m_shared
    m_client.reset();
    m_shared.reset();
    m_connected = false;
    if (!m_rows.empty()) {
        m_rows.clear();
        m_rates.clear();
        Q_EMIT rowsChanged();
    }
}

// The network thread's: every message of every station comes here.
void StationDirectory::noteMessage(std::string_view topic, std::string_view payload) {
    std::string_view station;
    StationTopic kind = StationTopic::Records;
    if (!splitStationTopic(topic, station, kind) || kind == StationTopic::History) return;
    const bool isRecord = kind == StationTopic::Records;
    if (!isRecord && !decodeStatus(payload)) return;
    // Read before the lock is taken, so the owner's thread waits for the map update alone. A
    // record whose time cannot be read still counts.
    const std::optional<std::int64_t> time = isRecord ? scanRecordTime(payload) : std::nullopt;
    Shared& s = *m_shared;
    const std::lock_guard<std::mutex> guard(s.mutex);
    s.key.assign(station.data(), station.size());
    Gathered& g = s.gathered[s.key];
    if (isRecord) {
        ++g.records;
        if (time) g.lastRecordMs = std::max(g.lastRecordMs, *time);
    } else {
        g.status.assign(payload.data(), payload.size());
        g.statusCame = true;
    }
}

void StationDirectory::refresh() {
    if (!m_shared) return;
    std::unordered_map<std::string, Gathered> gathered;
    bool connectionChangedNow = false;
    {
        const std::lock_guard<std::mutex> guard(m_shared->mutex);
        // The swap leaves an empty map behind, so the merging below needs no lock and the next
        // counts start from zero.
        gathered.swap(m_shared->gathered);
        if (m_shared->connectionChanged) {
            connectionChangedNow = true;
            m_shared->connectionChanged = false;
            m_connected = m_shared->connected;
            m_connection = QString::fromStdString(m_shared->connection);
        }
    }
    const std::int64_t now = m_clock();
    const std::int64_t second = now / 1000;
    bool changed = false;
    QStringList appeared;
    for (auto& [name, g] : gathered) {
        const QString station = QString::fromStdString(name);
        // One search serves both cases: at is the station's row if it is listed, else the place
        // where inserting it keeps m_rows sorted.
        auto at = std::lower_bound(m_rows.begin(), m_rows.end(), station,
                                   [](const Row& r, const QString& s) { return r.station < s; });
        const bool known = at != m_rows.end() && at->station == station;
        if (g.statusCame && g.status.empty()) { // its retained status was cleared: gone
            if (known) {
                m_rows.erase(at);
                m_rates.erase(name);
                changed = true;
            }
            // Records gathered in the same interval go with the row; a later record lists the
            // station again as a new one.
            continue;
        }
        if (!known) {
            Row row;
            row.station = station;
            at = m_rows.insert(at, row);
            appeared << station;
        }
        // Any status text but these two counts as online. A row made by records alone keeps the
        // Online it starts with until a status comes.
        if (g.statusCame)
            at->state = g.status == "offline" ? State::Offline
                        : g.status == "stale" ? State::Stale
                                              : State::Online;
        if (g.lastRecordMs > at->lastRecordMs) at->lastRecordMs = g.lastRecordMs;
        Rate& rate = m_rates[name];
        if (rate.firstSecond < 0) rate.firstSecond = second;
        // A bucket holds the count of one second, at its number modulo 60. With the last count at
        // second 100 and now 103, buckets 41, 42 and 43 are emptied and 43 takes the new count;
        // after a long pause, second - 59 bounds the loop to the 60 buckets there are.
        if (g.records > 0) {
            // Buckets passed since the last count are emptied first.
            for (std::int64_t s = std::max(rate.second + 1, second - 59); s <= second; ++s)
                rate.buckets[s % 60] = 0;
            rate.second = std::max(rate.second, second);
            rate.buckets[second % 60] += static_cast<int>(g.records);
        }
        changed = true;
    }
    // Rates and derived staleness move with the clock alone.
    for (Row& row : m_rows) {
        Rate& rate = m_rates[row.station.toStdString()];
        if (rate.firstSecond < 0) rate.firstSecond = second;
        // Done for stations that sent nothing too, so old counts leave the sum: after 60 seconds
        // without records the rate is 0.
        for (std::int64_t s = std::max(rate.second + 1, second - 59); s <= second; ++s)
            rate.buckets[s % 60] = 0;
        rate.second = std::max(rate.second, second);
        int sum = 0;
        for (const int b : rate.buckets)
            sum += b;
        // Within its first minute, the pace so far scaled to a minute.
        const std::int64_t seen = std::clamp<std::int64_t>(second - rate.firstSecond + 1, 1, 60);
        // 20 records in the first 10 seconds give 20 * 60 / 10 = 120; from the 60th second on seen
        // stays 60 and the sum is the rate itself. The clamp keeps the divisor at least 1.
        const int perMinute = static_cast<int>(sum * 60 / seen);
        // A station with no record time seen is not called stale here. With the limit at 30000 ms,
        // a last record 30000 ms old still passes and one 30001 ms old does not.
        const bool staleByRecords = row.state == State::Online && row.lastRecordMs > 0 &&
                                    now - row.lastRecordMs > m_staleAfterMs;
        if (perMinute != row.recordsPerMinute || staleByRecords != row.staleByRecords) {
            row.recordsPerMinute = perMinute;
            row.staleByRecords = staleByRecords;
            changed = true;
        }
    }
    if (connectionChangedNow) Q_EMIT connectionChanged();
    for (const QString& station : appeared)
        Q_EMIT stationAppeared(station);
    if (changed) Q_EMIT rowsChanged();
}
