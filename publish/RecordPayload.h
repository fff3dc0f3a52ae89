#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The message published for one record: one JSON object on one line,
//   {"seq":1234,"time":"2026-12-16T09:30:00.123Z","line":"06/10/31/07, 1234.567, 12.3456,
//   45.3015","values":[1234.567,12.3456,45.3015]}
// time: the arrival time (RecordTime.h). line: the full line, each byte read as Latin-1 and
// written as UTF-8, as the view shows it. values: one entry per comma-separated field after
// the first (the stamp), the number it reads as, or null where a field is not a number.

// The value a field reads as: optional blanks around a decimal number with an optional sign,
// fraction and exponent ("12.3456", "-0.5", "1e3"). Anything else, or a number too large for
// a double, is nullopt.
std::optional<double> fieldValue(std::string_view field);

// Appends the payload to out (which is not cleared, so a buffer is used again).
void appendRecordPayload(std::uint64_t seq, std::int64_t utcMs, std::string_view fullLine,
                         std::string& out);
std::string recordPayload(std::uint64_t seq, std::int64_t utcMs, std::string_view fullLine);
