#include "plot/LineValues.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr float Gap = std::numeric_limits<float>::quiet_NaN();

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

float readNumber(std::string_view field) {
    std::size_t i = 0, end = field.size();
    while (i < end && isBlank(field[i]))
        ++i;
    while (end > i && isBlank(field[end - 1]))
        --end;
    bool negative = false;
    if (i < end && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    // Digits beyond 19 no longer fit the mantissa: they only scale it.
    std::uint64_t mantissa = 0;
    int digits = 0, kept = 0, scale = 0;
    bool point = false;
    for (; i < end; ++i) {
        const char c = field[i];
        if (c == '.') {
            if (point) return Gap;
            point = true;
        } else if (c >= '0' && c <= '9') {
            ++digits;
            if (kept < 19) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
                if (mantissa != 0) ++kept;
                if (point) --scale;
            } else if (!point) {
                ++scale;
            }
        } else {
            return Gap;
        }
    }
    if (digits == 0) return Gap;
    double value = static_cast<double>(mantissa);
    static constexpr double Powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                        1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    if (scale < 0)
        value /= scale >= -19 ? Powers[-scale] : std::pow(10.0, -scale);
    else if (scale > 0)
        value *= scale <= 19 ? Powers[scale] : std::pow(10.0, scale);
    // Beyond float's range the value pins to its largest, so it still shows and ranges work.
    value = std::min(value, static_cast<double>(std::numeric_limits<float>::max()));
    return static_cast<float>(negative ? -value : value);
}

LineValues readLineValues(std::string_view fullLine) {
    LineValues values{Gap, Gap, Gap};
    std::size_t commas[ValueCount];
    int found = 0;
    for (std::size_t i = 0; i < fullLine.size(); ++i) {
        if (fullLine[i] != ',') continue;
        if (found == ValueCount) return values; // a fifth field
        commas[found++] = i;
    }
    if (found != ValueCount) return values;
    for (int v = 0; v < ValueCount; ++v) {
        const std::size_t from = commas[v] + 1;
        const std::size_t to = v + 1 < ValueCount ? commas[v + 1] : fullLine.size();
        values[static_cast<std::size_t>(v)] = readNumber(fullLine.substr(from, to - from));
    }
    return values;
}
