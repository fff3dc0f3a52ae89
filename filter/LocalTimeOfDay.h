#pragma once

#include <cstdint>
#include <limits>

// The milliseconds after local midnight of a UTC time, in the machine's time zone (TZ), for
// comparing arrival times with a time of day. Keeps the zone's offset for the last quarter of
// an hour it converted (every zone's offset, and every change of it, falls on a quarter hour),
// so a run of records costs one conversion each quarter hour. Not thread-safe.
class LocalTimeOfDay {
  public:
    static constexpr std::int64_t DayMs = 86400000;

    std::int64_t msAfterMidnight(std::int64_t utcMs);

  private:
    std::int64_t m_quarter = std::numeric_limits<std::int64_t>::min();
    std::int64_t m_offsetMs = 0; // local minus UTC, within a day
};
