#pragma once

// Records made up for the filter's and the statistics' tests and benchmarks, as a RecordSource:
// record i has v1 = i % 1000, v2 = i % 7, v3 = i / 1000 and arrives 100 ms after record i - 1,
// so what a filter or a statistic should give can be worked out from i alone.

#include "filter/RecordSource.h"
#include "recording/RecordTime.h"

#include <cstdio>
#include <string>
#include <vector>

namespace generated {

// 2026-12-16T09:00:00.000Z
constexpr std::int64_t T0 = 1797411600000;

inline std::string lineOf(std::size_t i) {
    char line[64];
    std::snprintf(line, sizeof line, "06/10/31/07, %zu, %zu, %zu", i % 1000, i % 7, i / 1000);
    return line;
}

inline std::int64_t timeOf(std::size_t i) {
    return T0 + static_cast<std::int64_t>(i) * 100;
}

// The lines held in memory, appended as a line would bring them.
class Lines : public RecordSource {
  public:
    void grow(std::size_t count) {
        while (m_lines.size() < count)
            m_lines.push_back(lineOf(m_lines.size()));
    }
    void clear() { m_lines.clear(); }
    std::size_t count() const override { return m_lines.size(); }
    std::string_view fullLine(std::size_t i) const override { return m_lines[i]; }
    std::int64_t arrivalTime(std::size_t i) const override { return timeOf(i); }

  private:
    std::vector<std::string> m_lines;
};

} // namespace generated
