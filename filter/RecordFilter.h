#pragma once

#include "filter/FilterProgram.h"
#include "filter/FilterSyntax.h"
#include "filter/LocalTimeOfDay.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A filter: which records are shown, as an expression in the filter language (FilterSyntax.h)
// says, decided from a record's full line and arrival time alone.
//
// matches() costs no allocation (its scratch for folding a line grows to the longest line once)
// and reads the values or the time only when the expression has a term that needs them; the
// expression's numbers and times were converted when it was compiled. Not thread-safe, not even
// between const calls (it keeps that scratch and the local time zone's last offset); a copy is
// independent and may run on another thread.
class RecordFilter {
  public:
    // Shows every record.
    RecordFilter();

    // Compiles expression. nullopt, with error saying where and why, when it does not parse or
    // breaks a limit. Local times in it are read in the machine's time zone as it is now.
    // Throws only std::bad_alloc.
    static std::optional<RecordFilter> compile(std::string_view expression,
                                               const FilterOptions& options, FilterError& error);

    // Whether every record is shown (the empty expression): nothing need be looked at.
    bool showsAll() const;
    // Whether matches() reads the arrival time (a caller may spare itself reading it).
    bool usesTime() const { return m_program.usesTime; }

    // Whether the record with this full line and arrival time (ms since the epoch, UTC; 0 when
    // not known) is shown.
    bool matches(std::string_view fullLine, std::int64_t arrivalMs) const;

  private:
    struct Subject;
    bool holds(std::uint32_t term, Subject& subject) const;

    FilterProgram m_program;
    mutable std::string m_folded;
    mutable LocalTimeOfDay m_localDay;
};
