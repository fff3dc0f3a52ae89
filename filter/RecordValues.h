#pragma once

#include <array>
#include <string_view>

// The values a record carries after its stamp, as the filter and the statistics read them:
// "06/10/31/07, 1234.567, 12.3456, 45.3015" holds v1 = 1234.567, v2 = 12.3456, v3 = 45.3015.
// Everything that reviews records reads them here, so that a filter, a statistic and the
// number a user types agree to the last digit.

constexpr int RecordValueCount = 3;
// NaN where a field is not a number.
using RecordValues = std::array<double, RecordValueCount>;

// A field as a decimal number: optional blanks, an optional sign, digits with at most one
// '.', optional blanks; at least one digit. Anything else (letters, an exponent, "inf", an
// empty field, a number beyond double's range) is not a number: NaN, never zero.
double readRecordValue(std::string_view field);

// The values of a full line: its comma-separated fields after the first. A line that does not
// split into exactly four fields cannot say which field is which: all three are NaN.
RecordValues readRecordValues(std::string_view fullLine);
