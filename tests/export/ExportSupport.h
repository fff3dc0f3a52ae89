#pragma once

// What the export tests share: a time zone for the process while an object lives, and
// records as the store and the files hand them over.

#include "reception/RecordFormat.h"

#include "TimeZoneScope.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>

namespace exporttest {

constexpr std::int64_t At = 1797413400123; // 2026-12-16T09:30:00.123Z, 10:30:00.123 in Berlin

using ::TimeZoneScope;

struct Record {
    std::int64_t utcMs;
    std::string fullLine; // empty: not known
    std::string shortLine;
};

inline bool operator==(const Record& a, const Record& b) {
    return a.utcMs == b.utcMs && a.fullLine == b.fullLine && a.shortLine == b.shortLine;
}

inline void PrintTo(const Record& r, std::ostream* os) {
    *os << r.utcMs << " '" << r.fullLine << "' '" << r.shortLine << "'";
}

// A record as the store holds it: its short line is its full line's tail.
inline Record fromStore(std::int64_t utcMs, const std::string& fullLine) {
    return {utcMs, fullLine, std::string(shortLineOf(fullLine))};
}

// A record of a saved list of short lines: its full line is not known.
inline Record shortOnly(std::int64_t utcMs, const std::string& shortLine) {
    return {utcMs, "", shortLine};
}

} // namespace exporttest
