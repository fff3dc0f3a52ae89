#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The lines of a file that holds records: a recording (RecordingLine.h), or a list this program
// saved: each line as the view showed it, "2026-12-16 09:30:00.123, " (local time) before it when
// arrival times were shown, then the full line "ab/cd/ef/gh, B, C, D" or the short one
// "B, C, D", CR LF. Every reader of such files (opening one in a window, exporting) goes through
// here, so they agree on what a record is.

enum class RecordFileForm {
    Recording,  // "<UTC time> TAB <full line> CR"
    SavedFull,  // "[<local time>, ]<full line> CR"
    SavedShort, // "[<local time>, ]<short line> CR": the full line is not known
};

struct FileRecord {
    std::int64_t utcMs = 0;    // 0: not known
    std::string_view fullLine; // a saved short line stands for its full line too
    std::string_view shortLine;
};

// The form of a file from its first bytes (a few KiB are plenty): a recording when any line of
// sample is a recording line, else saved full lines when most lines look like full ones, else
// saved short lines.
RecordFileForm detectRecordFileForm(std::string_view sample);

// line: one line without its line feed. nullopt unless it is a record in that form: CR at its
// end, no control byte, at most 65535 bytes of line after the time.
std::optional<FileRecord> parseRecordFileLine(std::string_view line, RecordFileForm form);

// "2026-12-16 09:30:00.123, " in the machine's local time zone, as the view writes it.
constexpr std::size_t LocalTimePrefixLength = 25;
// The UTC milliseconds a local-time prefix names; nullopt when text does not start with one.
// Keeps the last second it converted (not thread-safe), so a run of lines costs one conversion
// a second.
std::optional<std::int64_t> parseLocalTimePrefix(std::string_view text);
