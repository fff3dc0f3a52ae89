#pragma once

#include "stats/RecordStats.h"

#include <cstddef>
#include <functional>
#include <limits>

class FilterIndex;
class RecordSource;

// The statistics (RecordStats.h) of a range of records, or of the records a range of a
// filter's rows shows, taken in steps so that the thread that owns the records (the GUI
// thread) runs between them, as the filter's index is built (FilterIndex.h). A range open at
// its end (ToTheEnd) follows the records, or the rows, as they come: each later step takes only
// the new ones, O(1) a record. Over a filter's rows it takes the rows the index has found so
// far; it has them all once it and the index have caught up.
//
// What stats() holds after any step is exact for the records taken so far (taken()). The
// source (and the index) must outlive the scan; when their records are replaced, call
// restart(). Not thread-safe: one thread, the source's.
class StatsScan {
  public:
    static constexpr std::size_t BlockRecords = 1024;
    static constexpr std::size_t ToTheEnd = std::numeric_limits<std::size_t>::max();

    // Records [first, end) of source.
    StatsScan(const RecordSource& source, std::size_t first, std::size_t end);
    // The records that rows [firstRow, endRow) of index show.
    StatsScan(const RecordSource& source, const FilterIndex& index, std::size_t firstRow,
              std::size_t endRow);

    // Takes records on from where the last step stopped up to the end of the range (as far as
    // the source or the index now reaches), asking stop after every BlockRecords records
    // whether to end the step there. Returns caughtUp().
    bool step(const std::function<bool()>& stop);
    // Every record of the range that is there now has been taken.
    bool caughtUp() const;
    // Records (or rows) of the range taken so far.
    std::size_t taken() const { return m_next - m_first; }

    const RecordStats& stats() const { return m_stats; }
    // Moves the range's end to end, when that is later (a view that grew): the next steps take
    // the records up to it.
    void extendTo(std::size_t end);
    // Forgets what was taken; the next step starts at the range's start.
    void restart();

  private:
    // Where the range ends now: its end, or the source's (the index's) when that comes first.
    std::size_t reach() const;

    const RecordSource& m_source;
    const FilterIndex* m_index = nullptr;
    std::size_t m_first;
    std::size_t m_end;
    std::size_t m_next;
    RecordStats m_stats;
};
