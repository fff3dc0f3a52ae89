#pragma once

// How a viewer's feed joins a station's history to its live records, and what it trusts of
// either: arithmetic on seqs, with every time passed in (no clock, no Qt, no network).
//
// Records go to the consumer in seq order, each seq once, from the chosen start; seqs that will
// never come are told as holes. Anyone on a shared broker may publish on a station's records
// topic, so a live record counts as the station's only when it follows what was delivered or
// lies at most aheadSeqs beyond it (or beyond the newest seq the station itself said), and only
// until the station's next answer refutes it: a record of the station that came before a
// request has a seq no greater than the answer's newest. Records further out are held aside,
// bounded, and used when the station's own word reaches them, or, for a station that answers
// nothing, once the line has been still for stallMs while trustRun of them follow one another.
// A gap before what is trusted is asked of the history; what the station says it no longer has,
// or does not answer for after a few requests while the line stands still, is a hole. Records
// waiting behind a gap are bounded: while the history answers, the newest of them are dropped
// (the history gives them again); when it does not, the gap becomes a hole.
//
// The caller sends what wanted() returns and calls asked(); then exactly one of answered(),
// refused(), unanswered() (its timeout) or lost() (its connection went) for that request.
// Calls come from one thread; the consumer is called inside them.

#include "station/StationConsumer.h"
#include "wire/HistoryAnswer.h"
#include "wire/HistoryRequest.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class FeedJoin {
  public:
    // Where the records start.
    struct Start {
        enum class Kind {
            Recording, // the first record of the station's current recording file
            Since,     // the first record that arrived at or after sinceUtcMs
            Seq,       // seq on
            Everything // all the station still has (what it lost before is no hole)
        };
        Kind kind = Kind::Recording;
        std::int64_t sinceUtcMs = 0;
        std::uint64_t seq = 0;
    };
    struct Limits {
        std::uint64_t aheadSeqs = 1000000;
        std::size_t maxWaiting = 20000; // records waiting behind a gap
        std::size_t maxWaitingBytes = std::size_t{8} << 20;
        std::size_t maxAside = 256;
        std::size_t maxAsideBytes = std::size_t{1} << 20;
        std::size_t maxLineBytes = MaxRecordLineBytes; // a longer line becomes a hole
        std::size_t trustRun = 16;
        std::int64_t stallMs = 30000;
        int attempts = 3; // requests unanswered before the feed goes on without them
    };
    // What was dropped, each counted once.
    struct Counts {
        std::uint64_t malformed = 0;  // messages that could not be read, or out of every bound
        std::uint64_t stray = 0;      // answers to no request in flight (forged, or too late)
        std::uint64_t untrusted = 0;  // live records the station refuted, or held aside and dropped
        std::uint64_t unreadable = 0; // records too long to show: each a hole
        std::uint64_t overflow = 0;   // waiting records dropped past the bound, asked again instead
    };
    // A request: its start and, for a gap, its last seq; the caller sets its max.
    using Ask = HistoryRequest;

    FeedJoin();
    explicit FeedJoin(const Limits& limits);

    // Not owned; nullptr: records are dropped.
    void setConsumer(StationConsumer* consumer) { m_consumer = consumer; }
    // Forgets everything and starts anew from start, nothing asked yet.
    void begin(const Start& start, std::int64_t nowMs);

    // The client is (again) subscribed: whatever went by meanwhile is asked.
    void subscribed();
    // The request in flight will get no answer: its connection went. It is asked again.
    void lost();
    // The station's retained status: online (or stale) or offline.
    void stationStatus(bool online);
    // A record from the records topic.
    void live(StationRecord&& record, std::int64_t nowMs);
    // A record from the records topic too long to read but for its seq.
    void liveUnreadable(std::uint64_t seq, std::int64_t nowMs);
    // An answer to the request in flight. One that contradicts itself or the request counts as
    // malformed and leaves the request in flight: the station's own answer may follow.
    void answered(HistoryPage&& page, std::int64_t nowMs);
    // The station answered the request in flight with an error: no more is asked of it until it
    // comes back online.
    void refused(const std::string& why, std::int64_t nowMs);
    // The request in flight got no answer in time.
    void unanswered(std::int64_t nowMs);
    // A message that could not be read; an answer that was for no request in flight.
    void malformed() { ++m_counts.malformed; }
    void stray() { ++m_counts.stray; }

    // What to ask now; nullopt while a request is in flight or nothing is wanted.
    std::optional<Ask> wanted() const;
    // ask was sent: it is in flight.
    void asked(const Ask& ask);
    bool inFlight() const { return m_inFlight; }

    bool startKnown() const { return m_startKnown; }
    // The history is being read: asked, or the start is not known yet and still asked for.
    bool reading() const { return m_inFlight || (!m_startKnown && !m_gaveUp); }
    // The seq the next record delivered will have; 0 before the start is known.
    std::uint64_t next() const { return m_next; }
    // The newest seq the station said it has.
    std::uint64_t newest() const { return m_said; }
    // Why the history is not there ("the station is offline; asked again when it is back"),
    // empty while it answers.
    const std::string& historyProblem() const { return m_problem; }
    const Counts& counts() const { return m_counts; }
    // Records waiting behind a gap and held aside, now.
    std::size_t waiting() const { return m_waiting.size(); }
    std::size_t heldAside() const { return m_aside.size(); }
    // Whether a record or a hole was told since the last call.
    bool takeDelivered();

  private:
    struct Entry {
        StationRecord record;
        bool readable = true;
        std::uint64_t epoch = 0; // requests sent before it came
    };
    using Entries = std::map<std::uint64_t, Entry>;
    enum class Online { Unknown, Yes, No };

    void take(Entry&& entry, std::int64_t nowMs);
    void settle(std::int64_t nowMs);
    void giveUp(bool refusedNow, const std::string& problem, std::int64_t nowMs);
    void startWithoutHistory(std::int64_t nowMs);
    bool promoteRun(std::size_t atLeast);
    void refute(std::uint64_t newest);
    void bound(std::int64_t nowMs);
    void drain(std::int64_t nowMs);
    void deliver(Entry&& entry, std::int64_t nowMs);
    void hole(std::uint64_t first, std::uint64_t last, StationConsumer::HoleReason reason);
    bool consistent(const HistoryPage& page) const;
    bool gap() const { return !m_waiting.empty() && m_waiting.begin()->first > m_next; }
    std::uint64_t ceiling() const;
    std::size_t bytesOf(const Entry& e) const;
    void insert(Entries& into, std::size_t& bytes, std::uint64_t seq, Entry&& e);
    void erase(Entries& from, std::size_t& bytes, Entries::iterator at);

    const Limits m_limits;
    StationConsumer* m_consumer = nullptr;
    Start m_start;
    bool m_startKnown = false;
    bool m_gaveUp = false; // the first request got no answer: live records alone give the start
    std::uint64_t m_next = 0;
    std::uint64_t m_said = 0; // the newest the station said
    Entries m_waiting;        // trusted, behind a gap
    std::size_t m_waitingBytes = 0;
    Entries m_aside; // not trusted (yet)
    std::size_t m_asideBytes = 0;
    bool m_asideChanged = false; // held aside since the last request
    bool m_inFlight = false;
    Ask m_flight;
    std::uint64_t m_asks = 0; // requests sent
    std::uint64_t m_nextAtAsk = 0;
    int m_attempts = 0;            // requests in a row that got no answer
    bool m_flowing = false;        // the last request was answered
    bool m_unavailable = false;    // the history did not answer: one request a gap until it does
    bool m_waitForStation = false; // asked again only once it comes back online
    bool m_morePages = false;      // the station said it has more than it sent
    bool m_catchUp = false; // whatever went by while away is asked, whatever the station said
    Online m_online = Online::Unknown;
    std::int64_t m_lastDeliveryMs = 0;
    std::string m_problem;
    Counts m_counts;
    bool m_delivered = false;
};
