#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// The fields of a record's line (RecordFormat.h), read one way by everything that reads them:
// the plot, the export and the payload a broker gets. A field is a number for all of them or for
// none, and the same number.
//
//   full line   "06/10/31/07, 1234.567, 12.3456, 45.3015"
//   stamp       its first StampLength bytes: "06/10/31/07"
//   values      the short line's ("1234.567, 12.3456, 45.3015", shortLineOf) fields between
//               ", ": exactly ValueCount of them, else none. Where a noise byte made a field
//               of its own, no field can be told from another; a stray comma without a blank
//               after it stays inside its field, which then is no number.
//   a number    blanks (space, TAB) around an optional sign and decimal digits with at most one
//               point and at least one digit, within a double's range. No exponent, "inf",
//               "nan" or hexadecimal: the instrument sends fixed digits, and one bit flipped on
//               the line ('5' to 'e') must not turn 1234.567 into 1234e67.

constexpr std::size_t StampLength = 11; // "ab/cd/ef/gh"
constexpr int ValueCount = 3;

using ValueFields = std::array<std::string_view, ValueCount>;

// The stamp of a full line (shorter when the line is); a view into fullLine.
std::string_view recordStamp(std::string_view fullLine);

// The value fields of a short line, views into it; nullopt unless there are exactly ValueCount.
std::optional<ValueFields> splitValueFields(std::string_view shortLine);

// A value field that reads as a number.
struct FieldNumber {
    // The nearest double; a number too small for one is 0 (with its sign).
    double value = 0;
    bool negative = false;
    std::string_view integer;  // its digits before the point, leading zeros dropped (may be empty)
    std::string_view fraction; // its digits after the point, as written (may be empty)

    // The most writeText() writes for a field of n bytes.
    static constexpr std::size_t maxTextLength(std::size_t n) { return n + 1; }
    // Writes the number exactly as the field has it, in the form every CSV and JSON reader takes,
    // with `point` as its decimal point: no '+', no leading zeros, a digit before the point and
    // no point without a digit after it ("+007.50" -> "7.50", "-.5" -> "-0.5", "5." -> "5").
    // Returns the end of what it wrote.
    char* writeText(char point, char* out) const;
};

// What field reads as; nullopt when it is not a number.
std::optional<FieldNumber> readFieldNumber(std::string_view field);
