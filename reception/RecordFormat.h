#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Record text is a byte string: one char per received byte, compared as unsigned.

// Turns the 32-byte text of a good frame (STX and LF included) into the full line
// "ab/cd/ef/gh, B, C, D". Never fails: short or odd payloads give short or odd fields.
std::string formatRecord(const std::string& text);

// Drops leading '0's, but never the one directly before a '.'.
std::string stripLeadingZeros(const std::string& s);

// The short line: the full line from its 14th character on (empty when shorter).
// A view into fullLine: it lives as long as fullLine does.
std::string_view shortLineOf(std::string_view fullLine);

// The longest full line a record may have; a longer one is not a record anywhere.
constexpr std::size_t MaxRecordLineLength = 0xFFFF;

// The byte shown in place of a control byte (below 0x20, and 0x7F), so that
// a record is always exactly one line wherever it goes.
constexpr char ControlSubstitute = '?';

inline bool isControlByte(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}
// Copies line to out (room for line.size() bytes) with every control byte replaced; bytes
// from 0x80 up are kept. Returns the end of what was written. out may be line.data().
inline char* copySingleLine(std::string_view line, char* out) {
    for (const char c : line)
        *out++ = isControlByte(static_cast<unsigned char>(c)) ? ControlSubstitute : c;
    return out;
}
// Replaces every control byte in place.
inline void makeSingleLine(std::string& line) {
    copySingleLine(line, line.data());
}
