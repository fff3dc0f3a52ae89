#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// Arrival times are milliseconds since the epoch, UTC, taken when a record's frame is
// complete. 0 means the time is not known.

// Appends the time in the machine's local time as "2026-12-16 09:30:00.123".
// Not thread-safe: it keeps the last second it converted, so a run of records costs one
// conversion a second.
void appendLocalTime(std::int64_t utcMs, std::string& out);

// The calendar fields of t in the machine's local time (TZ), on every platform.
std::tm localCalendar(std::time_t t);

// Milliseconds since the epoch, now.
std::int64_t utcNowMs();
