#include "station/StationFeed.h"

#include "wire/MqttConnection.h"
#include "wire/StatusMessage.h"
#include "wire/Topics.h"

#include <QRandomGenerator>

#include <deque>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

constexpr int DefaultTimeoutMs = 5000;
// What the network thread may queue for the owner's at most: past it live records are dropped
// (the feed asks the history for them).
constexpr std::size_t MaxQueuedBytes = std::size_t{16} << 20;
constexpr std::size_t EventOverhead = 160;

// 128 bits from the system's source: an answer forged without reading the request misses it.
std::string unguessable() {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 4; ++i) {
        quint32 word = QRandomGenerator::system()->generate();
        for (int k = 0; k < 8; ++k, word >>= 4)
            text += digits[word & 0xF];
    }
    return text;
}

} // namespace

// What the network thread queued for the owner's.
struct StationFeed::Shared {
    struct Event {
        enum class Kind { Connection, Subscribed, Live, Unreadable, Status, Answer };
        Kind kind = Kind::Live;
        bool ok = false;
        std::string text;     // why (Connection, Subscribed); the correlation data (Answer)
        StationRecord record; // Live; its seq alone for Unreadable
        std::optional<HistoryPage> page; // Answer; nullopt when it could not be read (failure)
        std::string failure;
    };
    std::mutex mutex;
    std::deque<Event> events;
    std::size_t queuedBytes = 0;
    bool wakePending = false;
    std::string expected;    // the correlation data of the request in flight; empty: none
    FeedJoin::Counts counts; // malformed, stray and overflow seen on the network thread
};

StationFeed::StationFeed(BrokerSettings settings, std::string station, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_station(std::move(station)),
      m_historyTopic(historyTopic(m_station)), m_recordsTopic(recordsTopic(m_station)),
      m_statusTopic(statusTopic(m_station)) {
    static int instances = 0;
    m_clientId = "nivrec-view-" + std::to_string(::getpid()) + "-" + std::to_string(++instances);
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(DefaultTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, &StationFeed::timedOut);
}

StationFeed::~StationFeed() {
    stop();
}

std::string StationFeed::responseTopic() const {
    return replyTopic(m_settings.url.user, m_clientId);
}

bool StationFeed::start(const Start& start, QString* error) {
    stop();
    m_join.begin(start, steadyMs());
    m_notice.clear();
    m_shared = std::make_shared<Shared>();
    const std::weak_ptr<Shared> weak = m_shared;
    // Queues an event and wakes the owner's thread once for all that wait. Live records past
    // the bound are dropped and counted.
    const auto queue = [this, weak](Shared::Event&& e) {
        const auto s = weak.lock();
        if (!s) return;
        bool wake = false;
        {
            const std::lock_guard<std::mutex> guard(s->mutex);
            const bool live =
                e.kind == Shared::Event::Kind::Live || e.kind == Shared::Event::Kind::Unreadable;
            const std::size_t size = EventOverhead + (live ? e.record.line.size() : 0);
            if (live && s->queuedBytes + size > MaxQueuedBytes) {
                ++s->counts.overflow;
                return;
            }
            if (live) s->queuedBytes += size;
            s->events.push_back(std::move(e));
            wake = !s->wakePending;
            s->wakePending = true;
        }
        if (wake) QMetaObject::invokeMethod(this, &StationFeed::process, Qt::QueuedConnection);
    };
    MqttConnection::Handlers h;
    h.connected = [queue](std::uint64_t) {
        Shared::Event e;
        e.kind = Shared::Event::Kind::Connection;
        e.ok = true;
        e.text = "connected";
        queue(std::move(e));
    };
    h.disconnected = [queue](std::uint64_t, const std::string& why) {
        Shared::Event e;
        e.kind = Shared::Event::Kind::Connection;
        e.text = why;
        queue(std::move(e));
    };
    h.subscribed = [queue](std::uint64_t, bool granted, const std::string& why) {
        Shared::Event e;
        e.kind = Shared::Event::Kind::Subscribed;
        e.ok = granted;
        e.text = why;
        queue(std::move(e));
    };
    const std::string records = m_recordsTopic, status = m_statusTopic;
    h.message = [queue, weak, records, status](const MqttConnection::Message& m) {
        const std::string_view topic = m.topic, payload = m.payload, correlation = m.correlation;
        const auto s = weak.lock();
        if (!s) return;
        const auto count = [&s](std::uint64_t FeedJoin::Counts::*which) {
            const std::lock_guard<std::mutex> guard(s->mutex);
            ++(s->counts.*which);
        };
        Shared::Event e;
        if (topic == records) {
            std::optional<StationRecord> r = decodeRecord(payload);
            if (!r) {
                // Longer than a line may be and refused: an over-long record, told as a hole by
                // its seq alone. Anything shorter is only malformed.
                const std::optional<std::uint64_t> seq =
                    payload.size() > MaxRecordLineBytes ? scanRecordSeq(payload) : std::nullopt;
                if (!seq) return count(&FeedJoin::Counts::malformed);
                e.kind = Shared::Event::Kind::Unreadable;
                e.record.seq = *seq;
                return queue(std::move(e));
            }
            e.kind = Shared::Event::Kind::Live;
            e.record = std::move(*r);
            return queue(std::move(e));
        }
        if (topic == status) {
            const std::optional<StationStatus> said = decodeStatus(payload);
            if (!said) return count(&FeedJoin::Counts::malformed);
            if (*said == StationStatus::Cleared) return; // says nothing of the station
            e.kind = Shared::Event::Kind::Status;
            e.ok = *said != StationStatus::Offline;
            return queue(std::move(e));
        }
        // An answer: read only when it is for the request in flight.
        {
            const std::lock_guard<std::mutex> guard(s->mutex);
            if (s->expected.empty() || correlation != s->expected) {
                ++s->counts.stray;
                return;
            }
        }
        e.kind = Shared::Event::Kind::Answer;
        e.text = std::string(correlation);
        e.page = parseHistoryPage(payload, &e.failure);
        queue(std::move(e));
    };
    MqttConnection::Options o;
    o.broker = m_settings;
    o.clientId = m_clientId;
    o.subscriptions = {{m_recordsTopic, 1}, {responseTopic(), 1}, {m_statusTopic, 1}};
    o.name = "station " + m_station + ": network";
    m_client = std::make_unique<MqttConnection>(std::move(o), std::move(h));
    std::string why;
    if (!m_client->start(&why)) {
        m_client.reset();
        setState(State::Down, QString::fromStdString(why));
        if (error) *error = m_why;
        return false;
    }
    setState(State::Connecting);
    return true;
}

void StationFeed::stop() {
    if (m_client) m_client->stop();
    m_client.reset();
    m_shared.reset();
    m_timeout.stop();
    m_join.lost();
    m_askedId.clear();
    m_refusal.clear();
    m_subscribed = false;
}

QString StationFeed::stateText() const {
    switch (m_state) {
    case State::Connecting:
        return QStringLiteral("connecting");
    case State::History:
        if (m_join.startKnown() && m_join.newest() >= m_join.next() && m_join.next() > 0)
            return QStringLiteral("reading history (seq %1 of %2)")
                .arg(m_join.next())
                .arg(m_join.newest());
        return QStringLiteral("reading history");
    case State::Live:
        return QStringLiteral("live");
    case State::Down:
        break;
    }
    return m_why;
}

QString StationFeed::historyNotice() const {
    const std::string& problem = m_join.historyProblem();
    return problem.empty()
               ? QString()
               : QStringLiteral("history unavailable: ") + QString::fromStdString(problem);
}

FeedJoin::Counts StationFeed::counts() const {
    FeedJoin::Counts c = m_join.counts();
    if (m_shared) {
        const std::lock_guard<std::mutex> guard(m_shared->mutex);
        c.malformed += m_shared->counts.malformed;
        c.stray += m_shared->counts.stray;
        c.overflow += m_shared->counts.overflow;
    }
    return c;
}

void StationFeed::setState(State state, const QString& why) {
    const QString notice = historyNotice();
    if (state == m_state && why == m_why && notice == m_notice) return;
    m_state = state;
    m_why = why;
    m_notice = notice;
    Q_EMIT stateChanged();
}

void StationFeed::setExpected(const std::string& correlation) {
    m_askedId = correlation;
    if (!m_shared) return;
    const std::lock_guard<std::mutex> guard(m_shared->mutex);
    m_shared->expected = correlation;
}

void StationFeed::process() {
    if (!m_shared) return;
    std::deque<Shared::Event> events;
    {
        const std::lock_guard<std::mutex> guard(m_shared->mutex);
        events.swap(m_shared->events);
        m_shared->queuedBytes = 0;
        m_shared->wakePending = false;
    }
    for (Shared::Event& e : events) {
        const std::int64_t now = steadyMs();
        switch (e.kind) {
        case Shared::Event::Kind::Connection:
            if (e.ok) {
                setState(State::Connecting, QString::fromStdString(e.text));
            } else {
                // An answer to a request of the lost connection never comes.
                m_subscribed = false;
                m_join.lost();
                setExpected({});
                m_refusal.clear();
                m_timeout.stop();
                setState(State::Down, QString::fromStdString(e.text));
            }
            break;
        case Shared::Event::Kind::Subscribed:
            m_subscribed = e.ok;
            if (!e.ok) setState(State::Down, QString::fromStdString(e.text));
            if (e.ok) m_join.subscribed(); // whatever came while it was away: the history says
            break;
        case Shared::Event::Kind::Live:
            m_join.live(std::move(e.record), now);
            break;
        case Shared::Event::Kind::Unreadable:
            m_join.liveUnreadable(e.record.seq, now);
            break;
        case Shared::Event::Kind::Status:
            m_join.stationStatus(e.ok);
            break;
        case Shared::Event::Kind::Answer:
            if (!m_join.inFlight() || e.text != m_askedId) { // an earlier request's, given up
                m_join.stray();
                break;
            }
            // Anyone who read the request may answer it too: one that cannot be read, or an
            // error, leaves the request open until its timeout for the station's own answer.
            if (!e.page) {
                m_join.malformed();
            } else if (!e.page->error.empty()) {
                m_refusal = e.page->error;
            } else {
                m_join.answered(std::move(*e.page), now);
                if (!m_join.inFlight()) {
                    setExpected({});
                    m_refusal.clear();
                    m_timeout.stop();
                }
            }
            break;
        }
    }
    finishBatch();
}

// Asks what the join wants, tells the consumer the batch ended, and says the state.
void StationFeed::finishBatch() {
    askIfWanted();
    if (m_subscribed)
        setState(m_join.reading() ? State::History : State::Live);
    else
        setState(m_state, m_why);
    if (m_join.takeDelivered() && m_consumer) m_consumer->batchEnded();
}

void StationFeed::askIfWanted() {
    if (!m_subscribed || !m_client) return;
    const std::optional<FeedJoin::Ask> ask = m_join.wanted();
    if (!ask) return;
    setExpected(unguessable());
    m_refusal.clear();
    HistoryRequest request = *ask;
    request.max = PageRecords;
    MqttConnection::Properties properties;
    const std::string reply = responseTopic();
    properties.responseTopic = reply;
    properties.correlation = m_askedId;
    if (!m_client->publish(MqttConnection::AnyEpoch, m_historyTopic, encodeHistoryRequest(request),
                           1, false, nullptr, &properties)) {
        setExpected({});
        return; // not connected: asked again once subscribed
    }
    m_join.asked(*ask);
    m_timeout.start();
}

// No answer in time: the join asks again or goes on without it.
void StationFeed::timedOut() {
    setExpected({});
    if (m_refusal.empty())
        m_join.unanswered(steadyMs());
    else
        m_join.refused(m_refusal, steadyMs());
    m_refusal.clear();
    finishBatch();
}
