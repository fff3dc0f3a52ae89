#pragma once

#include "find/RecordMatcher.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class RecordList;

// Find over a RecordList, as the view shows it: the next and previous match from a place,
// wrapping around, and the count of all matches, taken in pieces so that the thread that
// appends records (the GUI thread) can run between them.
//
// The count goes through the records in order and keeps how many matches each block of
// BlockRecords records holds. That tells a match's number ("k of N") once the count has
// passed it, and lets next() and previous() skip counted blocks without a match.
// Records appended after a count caught up are counted by the next countStep().
// When the list's lines are replaced (Clear, View Extra, arrival times shown or hidden),
// call restart(): what was counted no longer holds.
class RecordFinder {
  public:
    static constexpr std::size_t BlockRecords = 4096;

    struct Match {
        std::size_t record = 0;
        int start = 0; // column in the shown line
        int end = 0;   // past the match
        bool operator==(const Match& o) const {
            return record == o.record && start == o.start && end == o.end;
        }
    };

    // The list must outlive the finder.
    explicit RecordFinder(const RecordList& list);

    // Sets the pattern (see RecordMatcher) and restarts the count.
    void setMatcher(RecordMatcher matcher);
    const RecordMatcher& matcher() const { return m_matcher; }

    // Forgets the count; the next countStep() starts at the first record.
    void restart();

    // Counts on from where the last step stopped, up to the list's last record, asking
    // `stop` after every block whether to end the step there. Returns caughtUp().
    bool countStep(const std::function<bool()>& stop);
    bool caughtUp() const;
    // Matches in the records counted so far.
    std::size_t matchCount() const { return m_total; }
    std::size_t countedRecords() const { return m_counted; }

    // A search under way, which proceed() takes on in steps.
    struct Search {
        bool forward = true;
        std::size_t record = 0; // where it started
        int column = 0;
        int leg = 0;            // 0: the start record, 1: on to the end, 2: around
        std::size_t cursor = 0; // the next record to look at (backward: one past it)
        std::size_t end = 0;    // backward, around: the list's end when it began
        bool done = false;
    };
    // A search for the first match that starts after column `column` of `record`, else,
    // wrapping around, the first from the first record on. column -1 takes a match at
    // column 0.
    Search startNext(std::size_t record, int column) const;
    // A search for the last match that starts before column `column` of `record`, else,
    // wrapping around, the last one up to the list's end.
    Search startPrevious(std::size_t record, int column) const;
    // Searches on, asking `stop` after every block whether to pause. Returns the match it
    // found, or nothing when it paused or found none; search.done tells them apart.
    // A forward search also reaches records appended meanwhile; a backward one wraps around
    // from the list's end as it was when it began. After restart() the search is void.
    std::optional<Match> proceed(Search& search, const std::function<bool()>& stop) const;

    // Searches at once (proceed without pausing).
    std::optional<Match> next(std::size_t record, int column) const;
    std::optional<Match> previous(std::size_t record, int column) const;
    // The match's number among all matches, from 0, once the count has passed its record.
    std::optional<std::size_t> indexOf(const Match& match) const;

  private:
    // Whether block b is counted whole and holds no match.
    bool knownEmpty(std::size_t block) const;
    // The first (or last) match in records [first, end) of one block, unless it is known
    // to have none.
    std::optional<Match> firstInBlock(std::size_t first, std::size_t end) const;
    std::optional<Match> lastInBlock(std::size_t first, std::size_t end) const;
    std::optional<Match> proceedForward(Search& search, const std::function<bool()>& stop) const;
    std::optional<Match> proceedBackward(Search& search, const std::function<bool()>& stop) const;

    const RecordList& m_list;
    RecordMatcher m_matcher;
    std::vector<std::size_t> m_blockTotals; // matches in blocks 0..b, for each whole block
    std::size_t m_counted = 0;
    std::size_t m_total = 0;
};
