/*
 * Joins a station's stored records and its live ones into a single run by seq. Handlers on the
 * network thread decode messages into events and wake the owner's thread, where process() takes
 * them, hands over what has become due, then asks for what is still wanted, with one request in
 * flight at a time. m_next is the seq due next; live records wait in m_live until it reaches them,
 * and deliver() and hole() move it on. A request without a usable answer ends in timedOut(), which
 * asks again or goes on without it.
 */
#include "station/StationFeed.h"

#include "wire/MqttConnection.h"
#include "wire/Topics.h"

#include <deque>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

constexpr int DefaultTimeoutMs = 5000;
// Failures of the first request before the feed stops waiting for it: timedOut() repeats it after
// the first and the second and settles at the third.
constexpr int InitialAttempts = 3;

} // namespace

// What the network thread queued for the owner's.
struct StationFeed::Shared {
    struct Event {
        enum class Kind { Connection, Subscribed, Live, Answer } kind = Kind::Live;
        bool ok = false;
        std::string text;     // why (Connection, Subscribed); the correlation data (Answer)
        StationRecord record; // Live
        std::optional<HistoryPage> page; // Answer; nullopt when it could not be read (failure)
        std::string failure;
    };
    std::mutex mutex;
    std::deque<Event> events;
    // True from the posting of a process() call until it takes the events, so a burst of records
    // costs one wake.
    bool wakePending = false;
};

// The topics are built from m_station, as station has been moved from by then; this needs
// m_station declared before them in the class.
StationFeed::StationFeed(BrokerSettings settings, std::string station, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_station(std::move(station)),
      m_historyTopic(historyTopic(m_station)), m_recordsTopic(recordsTopic(m_station)) {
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
    m_start = start;
    m_startKnown = false;
    m_next = 0;
    m_live.clear();
    m_morePages = false;
    m_unanswered = 0;
    m_shared = std::make_shared<Shared>();
    const std::weak_ptr<Shared> weak = m_shared;
    // Queues an event and wakes the owner's thread once for all that wait.
    const auto queue = [this, weak](Shared::Event&& e) {
        const auto s = weak.lock();
        if (!s) return;
        bool wake = false;
        {
            const std::lock_guard<std::mutex> guard(s->mutex);
            s->events.push_back(std::move(e));
            wake = !s->wakePending;
            s->wakePending = true;
        }
        // Posted after the lock is released, so process() does not run into it. A call still
        // posted when stop() comes finds no m_shared and returns.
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
    const std::string records = m_recordsTopic;
    h.message = [queue, records](const MqttConnection::Message& m) {
        if (m.topic == records) {
            std::optional<StationRecord> r = decodeRecord(m.payload);
            if (!r) return;
            Shared::Event e;
            e.kind = Shared::Event::Kind::Live;
            e.record = std::move(*r);
            queue(std::move(e));
            return;
        }
        Shared::Event e;
        e.kind = Shared::Event::Kind::Answer;
        e.text = std::string(m.correlation);
        e.page = parseHistoryPage(m.payload, &e.failure);
        queue(std::move(e));
    };
    MqttConnection::Options o;
    o.broker = m_settings;
    o.clientId = m_clientId;
    // QoS 1 may bring a message twice; takeLive() and drainLive() drop the repeats by seq.
    o.subscriptions = {{m_recordsTopic, 1}, {responseTopic(), 1}};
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
    m_asked = false;
    m_subscribed = false;
}

QString StationFeed::stateText() const {
    switch (m_state) {
    case State::Connecting:
        return QStringLiteral("connecting");
    case State::History:
        if (m_startKnown && m_newest >= m_next && m_next > 0)
            return QStringLiteral("reading history (seq %1 of %2)").arg(m_next).arg(m_newest);
        return QStringLiteral("reading history");
    case State::Live:
        return QStringLiteral("live");
    case State::Down:
        break;
    }
    return m_why;
}

void StationFeed::setState(State state, const QString& why) {
    if (state == m_state && why == m_why) return;
    m_state = state;
    m_why = why;
    Q_EMIT stateChanged();
}

void StationFeed::process() {
    if (!m_shared) return;
    std::deque<Shared::Event> events;
    {
        const std::lock_guard<std::mutex> guard(m_shared->mutex);
        events.swap(m_shared->events);
        // Cleared under the same lock as the swap: an event queued after it posts a new call, so
        // none is left lying.
        m_shared->wakePending = false;
    }
    for (Shared::Event& e : events) {
        switch (e.kind) {
        case Shared::Event::Kind::Connection:
            if (e.ok) {
                setState(State::Connecting, QString::fromStdString(e.text));
            } else {
                // An answer to a request of the lost connection never comes.
                m_subscribed = false;
                m_asked = false;
                m_timeout.stop();
                setState(State::Down, QString::fromStdString(e.text));
            }
            break;
        case Shared::Event::Kind::Subscribed:
            m_subscribed = e.ok;
            if (!e.ok) setState(State::Down, QString::fromStdString(e.text));
            // Whatever came while it was away: the history says.
            if (e.ok && m_startKnown && m_next > 0) m_morePages = true;
            break;
        case Shared::Event::Kind::Live:
            takeLive(std::move(e.record));
            break;
        case Shared::Event::Kind::Answer:
            if (!m_asked || e.text != m_askedId) break; // an earlier request's, given up
            m_asked = false;
            m_timeout.stop();
            if (!e.page || !e.page->error.empty()) {
                timedOut(); // the same as no answer: go on without it
                break;
            }
            m_newest = e.page->newest;
            handleAnswer(std::move(*e.page));
            break;
        }
    }
    // The order matters: draining first removes what is due or already had, so whatever then heads
    // m_live past m_next is a true gap for askIfWanted() to ask about.
    drainLive();
    askIfWanted();
    if (m_subscribed) setState(m_asked || !m_startKnown ? State::History : State::Live);
    if (m_delivered && m_consumer) m_consumer->batchEnded();
    m_delivered = false;
}

void StationFeed::handleAnswer(HistoryPage&& page) {
    const bool first = !m_startKnown;
    if (page.hasGone && !(first && m_start.kind == Start::Kind::Everything)) {
        // Part of the lost range may have been passed already: with 1 to 100 gone and m_next at
        // 81, the hole told is 81 to 100.
        const std::uint64_t from = first ? page.goneFirst : std::max(page.goneFirst, m_next);
        if (from <= page.goneLast) hole(from, page.goneLast, StationConsumer::HoleReason::Gone);
    }
    if (first) {
        m_startKnown = true;
        m_next = page.from;
    } else if (page.from > m_next && page.count > 0) {
        // The page starts past the seq that was due: with m_next at 101 and a page from 121, 101
        // to 120 come no more.
        hole(m_next, page.from - 1, StationConsumer::HoleReason::Gone);
    }
    // Skips records below m_next: at 10, a page of 8 to 12 delivers 10, 11 and 12, as deliver()
    // moves m_next on.
    for (StationRecord& r : page.records)
        if (r.seq == m_next) deliver(std::move(r));
    // Applies to a request with an end, that is one for a gap. Without this hole m_next would stay
    // where it is and askIfWanted() would ask for the same gap again and again.
    if (page.count == 0 && m_askedTo > 0 && !m_live.empty() && m_live.begin()->first > m_next) {
        // It has nothing for the gap before the live records that wait.
        hole(m_next, m_live.begin()->first - 1, StationConsumer::HoleReason::Unanswered);
    }
    m_morePages = page.count > 0 && page.next <= page.newest;
    if (page.count == 0 && m_next == 0) m_next = page.next; // nothing recorded yet
}

void StationFeed::takeLive(StationRecord&& r) {
    if (m_startKnown && m_next == 0) m_next = r.seq; // no history: live from here
    if (m_startKnown && r.seq < m_next) return;      // had it already
    const std::uint64_t seq = r.seq;
    // Kept even before the start is known, so the live records that come during the first request
    // can follow its answer.
    m_live.insert_or_assign(seq, std::move(r));
}

void StationFeed::drainLive() {
    if (!m_startKnown || m_next == 0) return;
    // The map's first entry has the lowest seq. With m_next at 5 and 3, 4, 5, 6 and 9 waiting, 3
    // and 4 are dropped, 5 and 6 delivered, and 9 waits for 7 and 8.
    while (!m_live.empty()) {
        auto first = m_live.begin();
        if (first->first > m_next) break;
        if (first->first == m_next) deliver(std::move(first->second));
        m_live.erase(first);
    }
}

void StationFeed::deliver(StationRecord&& r) {
    m_next = r.seq + 1;
    m_delivered = true;
    if (m_consumer) m_consumer->recordArrived(r.seq, r.utcMs, r.line);
}

void StationFeed::hole(std::uint64_t first, std::uint64_t last,
                       StationConsumer::HoleReason reason) {
    m_next = last + 1;
    m_delivered = true;
    if (m_consumer) m_consumer->holeFound(first, last, reason);
}

void StationFeed::askIfWanted() {
    if (!m_subscribed || m_asked) return;
    HistoryRequest r;
    r.max = PageRecords;
    if (!m_startKnown) {
        switch (m_start.kind) {
        case Start::Kind::Recording:
            r.start = HistoryRequest::Start::Recording;
            break;
        case Start::Kind::Since:
            r.start = HistoryRequest::Start::Since;
            r.sinceMs = m_start.sinceUtcMs;
            break;
        case Start::Kind::Seq:
        case Start::Kind::Everything:
            r.from = m_start.kind == Start::Kind::Seq ? static_cast<std::int64_t>(m_start.seq) : 1;
            break;
        }
        ask(r);
    } else if (m_next > 0 && !m_live.empty() && m_live.begin()->first > m_next) {
        // A gap goes before further pages and is asked with its end: m_next at 7 and a first live
        // seq of 9 ask for 7 to 8. One larger than a page takes several requests, as m_next moves
        // on with the answers.
        r.from = static_cast<std::int64_t>(m_next);
        r.to = static_cast<std::int64_t>(m_live.begin()->first - 1);
        ask(r);
    } else if (m_morePages && m_next > 0) {
        r.from = static_cast<std::int64_t>(m_next);
        ask(r);
    }
}

void StationFeed::ask(HistoryRequest request) {
    // The number runs on over restarts of the feed, which keep the same reply topic, so a late
    // answer to an earlier run does not match.
    m_askedId = std::to_string(++m_requests);
    m_askedTo = request.to ? static_cast<std::uint64_t>(*request.to) : 0;
    MqttConnection::Properties properties;
    const std::string reply = responseTopic();
    properties.responseTopic = reply;
    properties.correlation = m_askedId;
    if (!m_client->publish(MqttConnection::AnyEpoch, m_historyTopic, encodeHistoryRequest(request),
                           1, false, nullptr, &properties))
        return; // not connected: asked again once subscribed
    // Set after a successful publish alone; otherwise askIfWanted() would hold back for an answer
    // and a timeout that never come.
    m_asked = true;
    m_timeout.start();
}

// No answer (or one that cannot be read): the feed goes on with what it has.
void StationFeed::timedOut() {
    m_asked = false;
    // Else askIfWanted() would go on asking for the page that just failed.
    m_morePages = false;
    // A station starting up may not listen yet: while nothing live waits, the first request is
    // asked again a few times before the feed settles for live records alone.
    if (!m_startKnown && m_live.empty() && ++m_unanswered < InitialAttempts) {
        askIfWanted();
        return;
    }
    if (!m_startKnown) {
        m_startKnown = true;
        // Zero leaves the start open: takeLive() then begins at the next live record.
        m_next = m_live.empty() ? 0 : m_live.begin()->first;
    } else if (m_next > 0 && !m_live.empty() && m_live.begin()->first > m_next) {
        hole(m_next, m_live.begin()->first - 1, StationConsumer::HoleReason::Unanswered);
    }
    drainLive();
    if (m_subscribed) setState(State::Live);
    // The timer comes here without process(), so the batch is closed here; clearing the flag keeps
    // process() from closing it twice.
    if (m_delivered && m_consumer) m_consumer->batchEnded();
    m_delivered = false;
}
