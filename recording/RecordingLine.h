#pragma once

#include "reception/RecordFormat.h"
#include "recording/RecordTime.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// One record in a recording: its arrival time (RecordTime.h), a TAB, its full line, CR LF.
// The one definition that writing, recovery and every reader of recordings share, so a line one
// of them takes for a record is a record to all of them.

// The longest line a record makes, its line feed included.
constexpr std::size_t MaxRecordingLineLength = RecordTimeLength + 1 + MaxRecordLineLength + 2;

// The bytes the line of a record with this full line takes.
constexpr std::size_t recordingLineLength(std::size_t fullLineLength) {
    return RecordTimeLength + 1 + fullLineLength + 2;
}

// Writes the record's line at out, which has room for recordingLineLength(fullLine.size())
// bytes; a control byte in fullLine becomes ControlSubstitute, as in the record store, so the
// record stays one line. Returns the end of what it wrote.
char* writeRecordingLine(std::int64_t utcMs, std::string_view fullLine, char* out);

struct RecordingLine {
    std::int64_t utcMs = 0;
    std::string_view fullLine; // a view into the line parsed
};

// line: one line of a recording without its line feed. nullopt unless it is a record as
// written: a valid time, a TAB, a full line of at most MaxRecordLineLength bytes with no
// control byte (NUL included), CR.
std::optional<RecordingLine> parseRecordingLine(std::string_view line);
