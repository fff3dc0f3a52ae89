/*
 * Reads a short line into floats, starting from all gaps and filling in the fields that parse as
 * numbers.
 */
#include "plot/LineValues.h"

#include <algorithm>
#include <limits>

LineValues readLineValues(std::string_view shortLine) {
    constexpr float Gap = std::numeric_limits<float>::quiet_NaN();
    LineValues values{Gap, Gap, Gap};
    const std::optional<ValueFields> fields = splitValueFields(shortLine);
    if (!fields) return values;
    // Clamping as doubles must come before the cast, which is undefined for values beyond float's
    // range; 1e300 ends as about 3.4e38.
    constexpr double Largest = std::numeric_limits<float>::max();
    for (std::size_t v = 0; v < ValueCount; ++v)
        if (const std::optional<FieldNumber> n = readFieldNumber((*fields)[v]))
            values[v] = static_cast<float>(std::clamp(n->value, -Largest, Largest));
    return values;
}
