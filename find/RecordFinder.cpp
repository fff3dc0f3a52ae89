/*
 * Counts matches block by block and searches for the next or previous one, both in steps that a
 * caller can interrupt. countStep() moves m_counted through the list and stores a running total
 * for each block it completes; knownEmpty() lets searches skip blocks by those totals, and
 * indexOf() numbers a match from them. A search keeps its place in a Search, which proceed() takes
 * through three legs: the start record, the rest in its direction, then around to the start record
 * again.
 */
#include "find/RecordFinder.h"

#include "store/RecordList.h"

#include <algorithm>
#include <utility>

RecordFinder::RecordFinder(const RecordList& list) : m_list(list) {}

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
    return m_counted >= m_list.count();
}

bool RecordFinder::countStep(const std::function<bool()>& stop) {
    while (m_counted < m_list.count()) {
        // Ends at the next block boundary, so a count that stopped inside a block finishes that
        // block first: from 5000, (1 + 1) * 4096 = 8192.
        const std::size_t blockEnd =
            std::min((m_counted / BlockRecords + 1) * BlockRecords, m_list.count());
        m_total += m_matcher.count(m_list, m_counted, blockEnd);
        m_counted = blockEnd;
        // A part block at the list's end gets no total, since records appended later still belong
        // to it. Its matches are already in m_total, so the total stored once it fills includes
        // them.
        if (m_counted % BlockRecords == 0) m_blockTotals.push_back(m_total);
        if (stop()) break;
    }
    return caughtUp();
}

bool RecordFinder::knownEmpty(std::size_t block) const {
    if (block >= m_blockTotals.size()) return false;
    // The totals are cumulative, so a block is empty when its total equals the one before.
    const std::size_t before = block == 0 ? 0 : m_blockTotals[block - 1];
    return m_blockTotals[block] == before;
}

std::optional<RecordFinder::Match> RecordFinder::firstInBlock(std::size_t first,
                                                              std::size_t end) const {
    std::optional<Match> found;
    if (first < end && !knownEmpty(first / BlockRecords)) {
        m_matcher.scan(m_list, first, end, [&found](std::size_t record, int s, int e) {
            found = Match{record, s, e};
            return false;
        });
    }
    return found;
}

std::optional<RecordFinder::Match> RecordFinder::lastInBlock(std::size_t first,
                                                             std::size_t end) const {
    std::optional<Match> found;
    if (first < end && !knownEmpty(first / BlockRecords)) {
        m_matcher.scan(m_list, first, end, [&found](std::size_t record, int s, int e) {
            // Each match overwrites the one before and the scan goes on, so the last in the range
            // remains.
            found = Match{record, s, e};
            return true;
        });
    }
    return found;
}

RecordFinder::Search RecordFinder::startNext(std::size_t record, int column) const {
    Search search;
    search.forward = true;
    search.record = record;
    search.column = column;
    return search;
}

RecordFinder::Search RecordFinder::startPrevious(std::size_t record, int column) const {
    Search search = startNext(record, column);
    search.forward = false;
    return search;
}

std::optional<RecordFinder::Match> RecordFinder::proceed(Search& search,
                                                         const std::function<bool()>& stop) const {
    if (search.done) return std::nullopt;
    if (m_list.count() == 0 || m_matcher.matchesNothing()) {
        search.done = true;
        return std::nullopt;
    }
    // Draws a start past the end back to the last record. The list is not empty here, so the
    // subtraction cannot wrap.
    search.record = std::min(search.record, m_list.count() - 1);
    std::optional<Match> found =
        search.forward ? proceedForward(search, stop) : proceedBackward(search, stop);
    if (found) search.done = true;
    return found;
}

std::optional<RecordFinder::Match>
RecordFinder::proceedForward(Search& search, const std::function<bool()>& stop) const {
    std::optional<Match> found;
    if (search.leg == 0) {
        m_matcher.scan(m_list, search.record, search.record + 1, [&](std::size_t r, int s, int e) {
            // A match at the column itself is passed over too, so searching on from a match's own
            // start moves to the next one.
            if (s <= search.column) return true;
            found = Match{r, s, e};
            return false;
        });
        if (found) return found;
        search.leg = 1;
        search.cursor = search.record + 1;
    }
    while (!search.done) {
        // On to the list's end as it grows, then around up to the start record itself.
        const std::size_t end = search.leg == 1 ? m_list.count() : search.record + 1;
        if (search.cursor >= end) {
            if (search.leg == 2) {
                search.done = true;
                break;
            }
            // The last leg takes in the whole start record again, because leg 0 passed over its
            // matches up to the column. A lone match is so found again from itself.
            search.leg = 2;
            search.cursor = 0;
            continue;
        }
        const std::size_t stopAt = std::min((search.cursor / BlockRecords + 1) * BlockRecords, end);
        found = firstInBlock(search.cursor, stopAt);
        // Moved before stop is asked, so a paused search resumes past the block it has finished.
        search.cursor = stopAt;
        if (found || stop()) break;
    }
    return found;
}

std::optional<RecordFinder::Match>
RecordFinder::proceedBackward(Search& search, const std::function<bool()>& stop) const {
    std::optional<Match> found;
    if (search.leg == 0) {
        m_matcher.scan(m_list, search.record, search.record + 1, [&](std::size_t r, int s, int e) {
            if (s >= search.column) return false;
            found = Match{r, s, e};
            return true;
        });
        if (found) return found;
        search.leg = 1;
        // The cursor is one past the next record to look at, so leg 1 begins with the record
        // before the start.
        search.cursor = search.record;
        search.end = m_list.count();
    }
    while (!search.done) {
        // Back to the first record, then around from the end down to the start record.
        const std::size_t first = search.leg == 1 ? 0 : search.record;
        if (search.cursor <= first) {
            if (search.leg == 2) {
                search.done = true;
                break;
            }
            search.leg = 2;
            search.cursor = search.end;
            continue;
        }
        // The - 1 picks the block of the record before the cursor: at 8192, 8191 / 4096 * 4096 =
        // 4096 gives a whole block, where 8192 itself would give an empty range.
        const std::size_t from = std::max((search.cursor - 1) / BlockRecords * BlockRecords, first);
        found = lastInBlock(from, search.cursor);
        search.cursor = from;
        if (found || stop()) break;
    }
    return found;
}

std::optional<RecordFinder::Match> RecordFinder::next(std::size_t record, int column) const {
    Search search = startNext(record, column);
    return proceed(search, [] { return false; });
}

std::optional<RecordFinder::Match> RecordFinder::previous(std::size_t record, int column) const {
    Search search = startPrevious(record, column);
    return proceed(search, [] { return false; });
}

std::optional<std::size_t> RecordFinder::indexOf(const Match& match) const {
    // Beyond this check every block before the match's own is counted whole, so the total read
    // below exists.
    if (match.record >= m_counted) return std::nullopt;
    const std::size_t block = match.record / BlockRecords;
    std::size_t index = block == 0 ? 0 : m_blockTotals[block - 1];
    // For a match in record 5000 this adds records 4096 to 4999 to the first block's total; the
    // scan below adds the earlier matches in record 5000 itself.
    index += m_matcher.count(m_list, block * BlockRecords, match.record);
    m_matcher.scan(m_list, match.record, match.record + 1, [&](std::size_t, int s, int) {
        if (s >= match.start) return false;
        ++index;
        return true;
    });
    return index;
}
