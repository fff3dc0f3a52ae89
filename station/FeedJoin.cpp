/*
 * Merges live records and history pages into one ascending sequence around a cursor, m_next, the
 * seq due next. A live record goes through take(), which delivers it, lets it wait behind a gap or
 * holds it aside; a page goes through answered(), which delivers its records directly. Both then
 * call settle(), which moves records between the two maps, delivers what has become due and
 * applies the limits. Nothing is sent from here: wanted() works out the next request from the
 * state, and asked() marks it as sent.
 */
#include "station/FeedJoin.h"

#include <algorithm>

namespace {

using Reason = StationConsumer::HoleReason;

// What a record costs beside its line: its map node and the record's own fields.
constexpr std::size_t EntryOverhead = 96;

} // namespace

FeedJoin::FeedJoin() : FeedJoin(Limits()) {}

FeedJoin::FeedJoin(const Limits& limits) : m_limits(limits) {}

void FeedJoin::begin(const Start& start, std::int64_t nowMs) {
    m_start = start;
    m_startKnown = false;
    m_gaveUp = false;
    m_next = 0;
    m_said = 0;
    m_waiting.clear();
    m_waitingBytes = 0;
    m_aside.clear();
    m_asideBytes = 0;
    m_asideChanged = false;
    m_inFlight = false;
    m_asks = 0;
    m_nextAtAsk = 0;
    m_attempts = 0;
    m_flowing = false;
    m_unavailable = false;
    m_waitForStation = false;
    m_morePages = false;
    m_catchUp = false;
    m_online = Online::Unknown;
    m_lastDeliveryMs = nowMs;
    m_problem.clear();
    m_counts = Counts();
    m_delivered = false;
}

void FeedJoin::subscribed() {
    if (m_startKnown) m_catchUp = true;
}

void FeedJoin::lost() {
    m_inFlight = false;
}

void FeedJoin::stationStatus(bool online) {
    const bool back = online && m_online != Online::Yes;
    m_online = online ? Online::Yes : Online::No;
    if (!back || !(m_waitForStation || m_unavailable || m_gaveUp)) return;
    m_waitForStation = false;
    m_unavailable = false;
    m_attempts = 0;
    if (m_startKnown)
        m_catchUp = true;
    else
        m_gaveUp = false; // the start is asked for again
}

void FeedJoin::live(StationRecord&& record, std::int64_t nowMs) {
    if (record.seq == 0 || record.seq > MaxSeq) {
        ++m_counts.malformed;
        return;
    }
    Entry e;
    e.readable = record.line.size() <= m_limits.maxLineBytes;
    e.record = std::move(record);
    // The seq is kept without its text: in its turn it becomes a hole of one seq, not a gap to ask
    // the history for.
    if (!e.readable) e.record.line = std::string();
    take(std::move(e), nowMs);
}

void FeedJoin::liveUnreadable(std::uint64_t seq, std::int64_t nowMs) {
    if (seq == 0 || seq > MaxSeq) {
        ++m_counts.malformed;
        return;
    }
    Entry e;
    e.record.seq = seq;
    e.readable = false;
    take(std::move(e), nowMs);
}

void FeedJoin::take(Entry&& e, std::int64_t nowMs) {
    const std::uint64_t seq = e.record.seq;
    if (m_startKnown && seq < m_next) return; // had it, or it lies in a hole
    // The number of requests sent so far. A record that comes while request 3 is in flight gets 3,
    // one from before it at most 2; refute() and giveUp() drop only the latter kind.
    e.epoch = m_asks;
    if (m_startKnown && seq == m_next) {
        deliver(std::move(e), nowMs);
    } else if (seq <= ceiling()) {
        insert(m_waiting, m_waitingBytes, seq, std::move(e));
    } else {
        insert(m_aside, m_asideBytes, seq, std::move(e));
        m_asideChanged = true;
    }
    settle(nowMs);
}

std::uint64_t FeedJoin::ceiling() const {
    const std::uint64_t base = m_startKnown ? m_next - 1 : 0;
    // With m_next 501, a station that said 2000 and aheadSeqs 1000000, seqs up to 1002000 are
    // within reach.
    return std::max(base, m_said) + m_limits.aheadSeqs;
}

std::size_t FeedJoin::bytesOf(const Entry& e) const {
    return EntryOverhead + e.record.line.size();
}

void FeedJoin::insert(Entries& into, std::size_t& bytes, std::uint64_t seq, Entry&& e) {
    const std::size_t size = bytesOf(e);
    if (into.emplace(seq, std::move(e)).second) bytes += size; // a repeat keeps the first
}

void FeedJoin::erase(Entries& from, std::size_t& bytes, Entries::iterator at) {
    bytes -= bytesOf(at->second);
    from.erase(at);
}

// Brings what waits up to date after any input: held aside but now within reach, the line still
// for long with a run held aside, the start without history, what follows next, the bounds.
void FeedJoin::settle(std::int64_t nowMs) {
    // m_said or m_next may have grown, so reach is checked first; the map is in seq order, so the
    // first record out of reach ends the loop.
    while (!m_aside.empty() && m_aside.begin()->first <= ceiling()) {
        auto at = m_aside.begin();
        Entry e = std::move(at->second);
        erase(m_aside, m_asideBytes, at);
        insert(m_waiting, m_waitingBytes, e.record.seq, std::move(e));
    }
    if (!m_startKnown) {
        if (m_gaveUp) startWithoutHistory(nowMs);
    } else if (m_waiting.empty() && nowMs - m_lastDeliveryMs >= m_limits.stallMs) {
        // No timer runs here: a still line is noticed only when some later input calls settle().
        promoteRun(m_limits.trustRun);
    }
    drain(nowMs);
    bound(nowMs);
}

// Held-aside records from the lowest run of atLeast seqs in a row move to the waiting ones.
bool FeedJoin::promoteRun(std::size_t atLeast) {
    // With atLeast 3 and 10, 11, 20, 21, 22, 23 held, the search stops at 22 with runStart 20; the
    // second loop then moves the whole run, 20 to 23, and leaves 10 and 11.
    std::uint64_t runStart = 0, previous = 0;
    std::size_t length = 0;
    for (const auto& [seq, e] : m_aside) {
        if (length > 0 && seq == previous + 1) {
            ++length;
        } else {
            runStart = seq;
            length = 1;
        }
        previous = seq;
        if (length >= atLeast) break;
    }
    if (length < atLeast || m_aside.empty()) return false;
    for (auto at = m_aside.find(runStart); at != m_aside.end() && at->first == runStart;) {
        Entry e = std::move(at->second);
        erase(m_aside, m_asideBytes, at);
        insert(m_waiting, m_waitingBytes, runStart, std::move(e));
        at = m_aside.find(++runStart);
    }
    return true;
}

// Without history, the first trusted live record is the start; what was wanted before it is a
// hole.
void FeedJoin::startWithoutHistory(std::int64_t nowMs) {
    if (m_waiting.empty() && !promoteRun(m_limits.trustRun)) return;
    const std::uint64_t first = m_waiting.begin()->first;
    m_startKnown = true;
    m_next = first;
    m_lastDeliveryMs = nowMs;
    // Stays 0 for Recording and Since, whose first seq is not known here, so no hole is told. Seq
    // 100 with 150 as the first record gives the hole 100 to 149.
    std::uint64_t wanted = 0;
    if (m_start.kind == Start::Kind::Everything) wanted = 1;
    if (m_start.kind == Start::Kind::Seq) wanted = std::max<std::uint64_t>(m_start.seq, 1);
    if (wanted > 0 && wanted < first) {
        m_next = wanted;
        hole(wanted, first - 1, Reason::Unanswered);
    }
}

// With newest 900, a record 950 that came before the answered request goes, while one that came
// after it was sent stays, as the station may have made it since.
void FeedJoin::refute(std::uint64_t newest) {
    for (Entries* entries : {&m_waiting, &m_aside}) {
        std::size_t& bytes = entries == &m_waiting ? m_waitingBytes : m_asideBytes;
        for (auto at = entries->upper_bound(newest); at != entries->end();) {
            if (at->second.epoch < m_asks) {
                ++m_counts.untrusted;
                const auto gone = at++;
                erase(*entries, bytes, gone);
            } else {
                ++at;
            }
        }
    }
}

void FeedJoin::bound(std::int64_t nowMs) {
    while (m_aside.size() > m_limits.maxAside || m_asideBytes > m_limits.maxAsideBytes) {
        erase(m_aside, m_asideBytes, std::prev(m_aside.end()));
        ++m_counts.overflow;
    }
    while (m_waiting.size() > m_limits.maxWaiting || m_waitingBytes > m_limits.maxWaitingBytes) {
        if (!m_startKnown || m_flowing || !gap()) {
            // The history answers: it gives the newest of them again.
            erase(m_waiting, m_waitingBytes, std::prev(m_waiting.end()));
            ++m_counts.overflow;
            continue;
        }
        // It does not: the gap becomes a hole, and what waited behind it goes on.
        hole(m_next, m_waiting.begin()->first - 1, Reason::Unanswered);
        // hole() has set m_next to the first waiting seq, so this delivers at least that record.
        drain(nowMs);
    }
}

// With m_next 7 and 5, 7, 8, 10 waiting, 5 is dropped, 7 and 8 are delivered and 10 waits on.
// Before the start is known m_next is 0 and no seq is below 1, so nothing leaves.
void FeedJoin::drain(std::int64_t nowMs) {
    while (!m_waiting.empty()) {
        const auto first = m_waiting.begin();
        if (first->first > m_next) break;
        if (first->first < m_next) {
            erase(m_waiting, m_waitingBytes, first);
            continue;
        }
        Entry e = std::move(first->second);
        erase(m_waiting, m_waitingBytes, first);
        deliver(std::move(e), nowMs);
    }
}

// Callers pass only the record whose seq equals m_next; this keeps the order and lets each seq go
// out once.
void FeedJoin::deliver(Entry&& e, std::int64_t nowMs) {
    const std::uint64_t seq = e.record.seq;
    m_lastDeliveryMs = nowMs;
    if (!e.readable) {
        ++m_counts.unreadable;
        hole(seq, seq, Reason::Unreadable);
        return;
    }
    // Moved on before the consumer is called, so next() already names the following seq inside
    // recordArrived().
    m_next = seq + 1;
    m_delivered = true;
    if (m_consumer) m_consumer->recordArrived(seq, e.record.utcMs, e.record.line);
}

void FeedJoin::hole(std::uint64_t first, std::uint64_t last, Reason reason) {
    if (last < first) return;
    m_next = std::max(m_next, last + 1);
    m_delivered = true;
    if (m_consumer) m_consumer->holeFound(first, last, reason);
}

bool FeedJoin::consistent(const HistoryPage& page) const {
    // Its own bounds parseHistoryPage() held it to; here what it says against itself and the ask.
    if (page.records.size() != page.count) return false;
    // Both ends count: a page from 10 with 5 records ends at 14.
    if (page.count > 0 && page.from + page.count - 1 > page.newest) return false;
    if (m_flight.start == HistoryRequest::Start::From &&
        page.from < static_cast<std::uint64_t>(m_flight.from))
        return false;
    if (m_flight.to && page.count > 0 &&
        page.from + page.count - 1 > static_cast<std::uint64_t>(*m_flight.to))
        return false;
    return true;
}

void FeedJoin::answered(HistoryPage&& page, std::int64_t nowMs) {
    if (!m_inFlight) {
        ++m_counts.stray;
        return;
    }
    if (!consistent(page)) {
        ++m_counts.malformed; // the station's own answer may still come
        return;
    }
    m_inFlight = false;
    m_flowing = true;
    m_catchUp = false;
    m_attempts = 0;
    m_unavailable = false;
    m_waitForStation = false;
    m_problem.clear();
    m_said = std::max(m_said, page.newest);
    refute(page.newest);
    const bool first = !m_startKnown;
    if (page.hasGone && !(first && m_start.kind == Start::Kind::Everything)) {
        // Never past what the station has, nor into what it sends.
        std::uint64_t last = std::min(page.goneLast, page.newest);
        // With m_next 60, 50 to 90 gone and a page from 81, the hole is 60 to 80.
        if (page.count > 0) last = std::min(last, page.from - 1);
        const std::uint64_t from =
            std::max<std::uint64_t>(first ? page.goneFirst : std::max(page.goneFirst, m_next), 1);
        if (from <= last) hole(from, last, Reason::Gone);
    }
    if (first) {
        m_startKnown = true;
        // An empty first page starts the feed after the newest seq the station has: with 40 said,
        // at 41 at the earliest.
        m_next = page.count > 0 ? page.from : std::max(page.from, m_said + 1);
        m_lastDeliveryMs = nowMs;
    } else if (page.count > 0 && page.from > m_next) {
        hole(m_next, page.from - 1, Reason::Gone);
    }
    for (StationRecord& r : page.records) {
        // deliver() moves m_next with each record, so repeats of earlier ones are skipped, and a
        // record past a break in the seqs is not used.
        if (r.seq != m_next) continue;
        Entry e;
        e.readable = r.line.size() <= m_limits.maxLineBytes;
        e.record = std::move(r);
        deliver(std::move(e), nowMs);
    }
    // Without the hole, wanted() would ask for the same range again and again.
    if (page.count == 0 && m_flight.to && gap()) {
        // It has nothing for the gap before the live records that wait.
        hole(m_next, m_waiting.begin()->first - 1, Reason::Unanswered);
    }
    m_morePages = page.count > 0 && page.next <= page.newest;
    settle(nowMs);
}

void FeedJoin::refused(const std::string& why, std::int64_t nowMs) {
    if (!m_inFlight) {
        ++m_counts.stray;
        return;
    }
    giveUp(true, "the station refused: " + why, nowMs);
}

void FeedJoin::unanswered(std::int64_t nowMs) {
    if (!m_inFlight) return;
    giveUp(false, "the station did not answer", nowMs);
}

// The request in flight went without an answer: asked again a few times, then gone on without.
void FeedJoin::giveUp(bool refusedNow, const std::string& problem, std::int64_t nowMs) {
    m_inFlight = false;
    m_flowing = false;
    ++m_attempts;
    // With the default of 3, the first silence takes three requests; after that m_unavailable
    // allows one each time, until an answer or the station's return clears it. A refusal counts at
    // once.
    const int allowed = refusedNow || m_unavailable ? 1 : m_limits.attempts;
    const bool exhausted = m_attempts >= allowed;
    if (!m_startKnown) {
        if (!exhausted) return;
        m_attempts = 0;
        m_unavailable = true;
        // Going on from live records alone would lose the chosen start, so while the station is
        // known to be offline the start is left open.
        if (m_online == Online::No && !refusedNow) {
            m_waitForStation = true;
            m_problem = "the station is offline; asked again when it is back";
            return;
        }
        // Makes settle() call startWithoutHistory(), now and at each later input until a record
        // gives the start.
        m_gaveUp = true;
        m_problem = problem;
        settle(nowMs);
        return;
    }
    if (gap()) {
        // Asked with 100 due and 500 waiting, then live 100 to 104 came: m_next is 105, so 500
        // goes, and the count of attempts starts over.
        if (m_next != m_nextAtAsk) {
            // The line went on below what waited before the request: that was not the station's.
            for (auto at = m_waiting.begin(); at != m_waiting.end();) {
                if (at->second.epoch < m_asks) {
                    ++m_counts.untrusted;
                    const auto gone = at++;
                    erase(m_waiting, m_waitingBytes, gone);
                } else {
                    ++at;
                }
            }
            m_attempts = 0;
            settle(nowMs);
            return;
        }
        if (!exhausted) return;
        m_attempts = 0;
        m_unavailable = true;
        m_problem = problem;
        hole(m_next, m_waiting.begin()->first - 1, Reason::Unanswered);
        settle(nowMs);
        return;
    }
    if (!exhausted) return;
    m_attempts = 0;
    m_unavailable = true;
    m_problem = problem;
    // With no gap, these three flags are what makes wanted() ask; left set, they would repeat the
    // request without end.
    m_morePages = false;
    m_catchUp = false;
    m_asideChanged = false;
    if (refusedNow || m_online == Online::No) m_waitForStation = true;
}

std::optional<FeedJoin::Ask> FeedJoin::wanted() const {
    if (m_inFlight || m_waitForStation) return std::nullopt;
    Ask a;
    if (!m_startKnown) {
        if (m_gaveUp) return std::nullopt;
        switch (m_start.kind) {
        case Start::Kind::Recording:
            a.start = HistoryRequest::Start::Recording;
            break;
        case Start::Kind::Since:
            a.start = HistoryRequest::Start::Since;
            a.sinceMs = m_start.sinceUtcMs;
            break;
        case Start::Kind::Seq:
        case Start::Kind::Everything:
            a.from = m_start.kind == Start::Kind::Seq
                         ? static_cast<std::int64_t>(std::max<std::uint64_t>(m_start.seq, 1))
                         : 1;
            break;
        }
        return a;
    }
    a.from = static_cast<std::int64_t>(m_next);
    // With 100 due and 120 waiting, 100 to 119 is asked; a gap comes before the open-ended request
    // below.
    if (gap()) {
        a.to = static_cast<std::int64_t>(m_waiting.begin()->first - 1);
        return a;
    }
    // Records held aside prompt one request, since the newest seq in its answer may bring them
    // within reach or refute them; asked() clears the flag until another is held.
    if (m_catchUp || (m_morePages && m_next <= m_said) || (m_asideChanged && !m_aside.empty()))
        return a;
    return std::nullopt;
}

void FeedJoin::asked(const Ask& ask) {
    m_inFlight = true;
    m_flight = ask;
    // Records stamped until now count as older than this request.
    ++m_asks;
    m_nextAtAsk = m_next;
    m_asideChanged = false;
}

bool FeedJoin::takeDelivered() {
    const bool delivered = m_delivered;
    m_delivered = false;
    return delivered;
}
