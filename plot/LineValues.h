#pragma once

#include "reception/RecordFields.h"

#include <array>
#include <cmath>
#include <string_view>

// One record's values as the plot draws them; NaN marks a gap (a field that is not a number).
using LineValues = std::array<float, ValueCount>;

inline bool isGap(float v) {
    return std::isnan(v);
}

// The values of a short line (RecordFields.h): each number as a float, pinned to float's range
// so that it still shows and ranges work; a gap where a field is not a number, never a zero.
LineValues readLineValues(std::string_view shortLine);
