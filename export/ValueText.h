#pragma once

#include <string_view>

// A value field of a record as an export writes it. What reads as a number is what the plot
// reads as one (readNumber in plot/LineValues.h): blanks around an optional sign and digits with
// at most one point. It is written in the form every CSV and JSON reader takes: no '+', no
// leading zeros, a digit before the point and none without a digit after it
// ("+007.50" -> "7.50", "-.5" -> "-0.5", "5." -> "5"). The digits stay as the record has them,
// so the value is exact, however many there are.

// Writes the number at out (room for field.size() + 1 bytes), with `point` as its decimal
// point. Returns the end of what it wrote, or nullptr (writing nothing) when field is not a
// number.
char* writeValueText(std::string_view field, char point, char* out);
