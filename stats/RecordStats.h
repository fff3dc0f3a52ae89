#pragma once

#include "filter/RecordValues.h"
#include "stats/ValueStats.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// What a set of records amounts to: how many, the first and the last arrival time and the
// pace between them, and for each value v1, v2, v3 its statistics (ValueStats.h). Records are
// added in their order, one at a time at O(1) (a live record) or a whole later set at once
// (merge), so the statistics of a range are those of its blocks put together.
class RecordStats {
  public:
    // Adds the record with this full line and arrival time (ms since the epoch; 0: not known).
    void add(std::string_view fullLine, std::int64_t arrivalMs) {
        addValues(readRecordValues(fullLine), arrivalMs);
    }
    void addValues(const RecordValues& values, std::int64_t arrivalMs);
    // Adds the records of later, which come after these.
    void merge(const RecordStats& later);

    std::uint64_t count() const { return m_count; }
    // Of the records whose arrival time is known.
    std::uint64_t timedCount() const { return m_timed; }
    // The arrival times of the first and the last record whose time is known; 0 when none is.
    std::int64_t firstTime() const { return m_first; }
    std::int64_t lastTime() const { return m_last; }
    // Records a minute from the first time to the last: (timedCount() - 1) over that span. NaN
    // unless the last time is later than the first.
    double perMinute() const;
    const ValueStats& value(int v) const { return m_values[static_cast<std::size_t>(v)]; }

    // For the user to read and copy: a line for each figure of the set, then a table with a row
    // for each value, its cells between TABs, so it pastes into a spreadsheet as a table.
    // Times are UTC as recordings write them; a number has at most 7 significant digits, a
    // least or greatest value is written as the record wrote it.
    std::string text() const;

  private:
    std::uint64_t m_count = 0;
    std::uint64_t m_timed = 0;
    std::int64_t m_first = 0;
    std::int64_t m_last = 0;
    std::array<ValueStats, RecordValueCount> m_values;
};
