#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The message published for one record: one JSON object on one line,
//   {"seq":1234,"time":"2026-12-16T09:30:00.123Z","line":"06/10/31/07, 1234.567, 12.3456,
//   45.3015","values":[1234.567,12.3456,45.3015]}
// time: the arrival time (RecordTime.h). line: the full line, each byte read as Latin-1 and
// written as UTF-8, as the view shows it. values: the line's three values (RecordFields.h), each
// the number it reads as, or null where it is not a number.

// Appends the payload to out (which is not cleared, so a buffer is used again).
void appendRecordPayload(std::uint64_t seq, std::int64_t utcMs, std::string_view fullLine,
                         std::string& out);
std::string recordPayload(std::uint64_t seq, std::int64_t utcMs, std::string_view fullLine);
