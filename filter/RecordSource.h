#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The records a review reads (the filter's index, the statistics), whatever holds them: a
// window's store (StoreRecordSource.h), a test's lines. Records are numbered from 0 in arrival
// order; new ones are appended at the end.
//
// Called on the thread that owns the records, between their changes.
class RecordSource {
  public:
    virtual ~RecordSource() = default;

    virtual std::size_t count() const = 0;
    // Record i's full line, "06/10/31/07, 1234.567, 12.3456, 45.3015", i < count(). The view
    // may be used until the next call on the source or the next change to its records.
    virtual std::string_view fullLine(std::size_t i) const = 0;
    // Record i's arrival time, ms since the epoch (UTC); 0 when not known.
    virtual std::int64_t arrivalTime(std::size_t i) const = 0;
    // Record i's short line (its values, RecordFields.h); by default cut from its full line.
    virtual std::string_view shortLine(std::size_t i) const;
};
