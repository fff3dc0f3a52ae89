#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The arrival time of a record in a recording: UTC, ISO 8601 with milliseconds,
// "2026-12-16T09:30:00.123Z", always RecordTimeLength bytes. Plain arithmetic on milliseconds
// since 1970-01-01T00:00:00Z (proleptic Gregorian calendar, no leap seconds, no time-zone data,
// no allocation), cheap enough to run once per record.

constexpr std::size_t RecordTimeLength = 24;
// What the four-digit year can hold: 0000-01-01T00:00:00.000Z to 9999-12-31T23:59:59.999Z.
constexpr std::int64_t MinRecordTime = -62167219200000;
constexpr std::int64_t MaxRecordTime = 253402300799999;

// Writes utcMs into out[0, RecordTimeLength), no terminator. A time outside
// [MinRecordTime, MaxRecordTime] is written as the nearer end of that range.
void formatRecordTime(std::int64_t utcMs, char* out);
std::string recordTimeText(std::int64_t utcMs);

// The milliseconds since the epoch that text names; nullopt for anything not exactly in the
// form above: another length, a missing separator or 'Z', a sign, a field out of range
// (month 13, February 29 of a common year, hour 24, second 60).
std::optional<std::int64_t> parseRecordTime(std::string_view text);
