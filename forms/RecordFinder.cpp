/*
 * Finds the next or previous match of a pattern in a record store and numbers it, leaving the text
 * search to the matcher. countStep() counts the store block by block and keeps a running total at
 * the end of each full block. next() and previous() use these totals to skip blocks without a
 * match, and indexOf() starts from one instead of from the first record. A block not yet counted
 * is simply scanned, so stepping works before the count is done. The totals belong to one matcher,
 * so setting another restarts the count.
 */
#include "RecordFinder.h"

#include "RecordStore.h"

#include <algorithm>
#include <utility>

RecordFinder::RecordFinder(const RecordStore& store) : m_store(store) {}

void RecordFinder::setMatcher(RecordMatcher matcher) {
    m_matcher = std::move(matcher);
    restart();
}

void RecordFinder::restart() {
    m_blockTotals.clear();
    m_counted = 0;
    m_total = 0;
}

bool RecordFinder::caughtUp() const {
    return m_counted >= m_store.count();
}

// Asks stop only after a block is done, so a call with records left always gets somewhere. Returns
// true once the whole store is counted.
bool RecordFinder::countStep(const std::function<bool()>& stop) {
    while (m_counted < m_store.count()) {
        // Ends at the next block boundary even when the last step ended inside a block. With
        // blocks of 100 and 250 records, the steps end at 100, 200 and 250; if the store then
        // grows to 320, the next one ends at 300.
        const std::size_t blockEnd =
            std::min((m_counted / BlockRecords + 1) * BlockRecords, m_store.count());
        m_total += m_matcher.count(m_store, m_counted, blockEnd);
        m_counted = blockEnd;
        if (m_counted % BlockRecords == 0) m_blockTotals.push_back(m_total);
        if (stop()) break;
    }
    return caughtUp();
}

// False means "not known": a block without a total yet, such as a partly filled last one, must
// still be scanned.
bool RecordFinder::knownEmpty(std::size_t block) const {
    if (block >= m_blockTotals.size()) return false;
    const std::size_t before = block == 0 ? 0 : m_blockTotals[block - 1];
    return m_blockTotals[block] == before;
}

std::optional<RecordFinder::Match> RecordFinder::firstIn(std::size_t first, std::size_t end) const {
    std::optional<Match> found;
    while (first < end && !found) {
        const std::size_t block = first / BlockRecords;
        const std::size_t stop = std::min((block + 1) * BlockRecords, end);
        if (!knownEmpty(block)) {
            m_matcher.scan(m_store, first, stop, [&found](std::size_t record, int s, int e) {
                found = Match{record, s, e};
                return false;
            });
        }
        first = stop;
    }
    return found;
}

std::optional<RecordFinder::Match> RecordFinder::lastIn(std::size_t first, std::size_t end) const {
    std::optional<Match> found;
    while (first < end && !found) {
        const std::size_t block = (end - 1) / BlockRecords;
        const std::size_t from = std::max(block * BlockRecords, first);
        if (!knownEmpty(block)) {
            // Scanning runs forward only, so every match overwrites the one before and the block's
            // last remains.
            m_matcher.scan(m_store, from, end, [&found](std::size_t record, int s, int e) {
                found = Match{record, s, e};
                return true;
            });
        }
        end = from;
    }
    return found;
}

std::optional<RecordFinder::Match> RecordFinder::next(std::size_t record, int column) const {
    const std::size_t count = m_store.count();
    if (count == 0 || m_matcher.matchesNothing()) return std::nullopt;
    record = std::min(record, count - 1);
    std::optional<Match> found;
    m_matcher.scan(m_store, record, record + 1, [&](std::size_t r, int s, int e) {
        if (s <= column) return true;
        found = Match{r, s, e};
        return false;
    });
    if (!found) found = firstIn(record + 1, count);
    if (!found) found = firstIn(0, record + 1); // around: the record's own first match too
    return found;
}

std::optional<RecordFinder::Match> RecordFinder::previous(std::size_t record, int column) const {
    const std::size_t count = m_store.count();
    if (count == 0 || m_matcher.matchesNothing()) return std::nullopt;
    record = std::min(record, count - 1);
    std::optional<Match> found;
    m_matcher.scan(m_store, record, record + 1, [&](std::size_t r, int s, int e) {
        if (s >= column) return false;
        found = Match{r, s, e};
        return true;
    });
    if (!found) found = lastIn(0, record);
    if (!found) found = lastIn(record, count); // around: the record's own last match too
    return found;
}

// Zero-based place among all matches: the total before the block, the matches in the block's
// earlier records, then those further left in the same record. Without a value while the count has
// not reached the record.
std::optional<std::size_t> RecordFinder::indexOf(const Match& match) const {
    if (match.record >= m_counted) return std::nullopt;
    const std::size_t block = match.record / BlockRecords;
    std::size_t index = block == 0 ? 0 : m_blockTotals[block - 1];
    index += m_matcher.count(m_store, block * BlockRecords, match.record);
    m_matcher.scan(m_store, match.record, match.record + 1, [&](std::size_t, int s, int) {
        if (s >= match.start) return false;
        ++index;
        return true;
    });
    return index;
}
