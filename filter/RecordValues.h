#pragma once

#include "reception/RecordFields.h"

#include <array>
#include <string_view>

// The values v1, v2, v3 of a record as the filter and the statistics compare and count them,
// read by the grammar the plot, the export and the payload read them by (RecordFields.h), so
// that a filter, a statistic and the number a user types agree with them to the last digit.

constexpr int RecordValueCount = ValueCount;
// NaN where a field is not a number.
using RecordValues = std::array<double, RecordValueCount>;

// A field as a number (readFieldNumber); NaN, never zero, when it is none.
double readRecordValue(std::string_view field);

// The values of a full line. When its short line does not split into exactly three value
// fields, no field can be told from another: all three are NaN.
RecordValues readRecordValues(std::string_view fullLine);
