#pragma once

#include <array>
#include <cmath>
#include <string_view>

// The three values a record carries after its stamp: "06/10/31/07, 1234.567, 12.3456, 45.3015".
constexpr int ValueCount = 3;

// One record's values; NaN marks a gap (a field that does not read as a number).
using LineValues = std::array<float, ValueCount>;

inline bool isGap(float v) {
    return std::isnan(v);
}

// Reads a field as a decimal number: optional blanks, an optional sign, digits with at most
// one '.', optional blanks; at least one digit. Anything else (letters, a second sign or
// point, an exponent, an empty field) is not a number: returns NaN, never zero.
float readNumber(std::string_view field);

// The values of a full line: its comma-separated fields after the first. A line that does
// not split into exactly four fields (a payload with a comma of its own, a short line)
// cannot say which field is which, so all three are gaps.
LineValues readLineValues(std::string_view fullLine);
