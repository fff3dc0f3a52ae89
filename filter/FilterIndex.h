#pragma once

#include "filter/RecordFilter.h"
#include "filter/RowList.h"

#include <cstddef>
#include <functional>
#include <optional>

class RecordSource;

// The records a filter shows, as rows: row r shows record recordAt(r). Built in steps over the
// source so that the thread that owns the records (the GUI thread) runs between them, and
// following the source as records are appended. What a step found is there at once: the first
// rows can be shown while the rest is still being looked at.
//
// A filter that shows everything costs nothing: rows are records, no step is needed. Otherwise
// memory is 4 bytes a shown record (RowList.h).
//
// When the source's records are replaced (Clear, another file), call restart(); a source found
// with fewer records than were looked at restarts by itself. Not thread-safe: one thread, the
// source's.
class FilterIndex {
  public:
    // Records looked at between two questions to the step's stop: a fraction of a millisecond.
    static constexpr std::size_t BlockRecords = 1024;

    // Shows every record of source, which must outlive the index.
    explicit FilterIndex(const RecordSource& source);

    // Replaces the filter and starts over.
    void setFilter(RecordFilter filter);
    const RecordFilter& filter() const { return m_filter; }
    bool showsAll() const { return m_filter.showsAll(); }

    // Forgets what was found; the next step starts at the first record.
    void restart();

    // Looks on from where the last step stopped, up to the source's last record, asking stop
    // after every BlockRecords records whether to end the step there. Returns caughtUp().
    // Throws std::bad_alloc when a shown record cannot be noted; what was found stays.
    bool step(const std::function<bool()>& stop);
    // Every record of the source has been looked at.
    bool caughtUp() const;
    std::size_t lookedAt() const;

    // Shown rows found so far (every record when showing all).
    std::size_t rowCount() const;
    // The record row shows; row < rowCount().
    std::size_t recordAt(std::size_t row) const;
    // The row that shows record, when it is shown and has been looked at.
    std::optional<std::size_t> rowOf(std::size_t record) const;
    // The first row that shows record or a later one, and the last that shows record or an
    // earlier one: where the view keeps its place when the filter changes. Nothing while the
    // answer is not known yet (the records up to it not looked at) or there is no such row.
    std::optional<std::size_t> rowAtOrAfter(std::size_t record) const;
    std::optional<std::size_t> rowAtOrBefore(std::size_t record) const;

    // Bytes of memory the rows cost.
    std::size_t memoryBytes() const { return m_rows.memoryBytes(); }

  private:
    const RecordSource& m_source;
    RecordFilter m_filter;
    RowList m_rows;
    std::size_t m_lookedAt = 0;
};
