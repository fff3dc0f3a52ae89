/*
 * Takes the stamp from a line, converts numbers too long for the inline path, and writes a number
 * back from its digit views rather than from its rounded value.
 */
#include "reception/RecordFields.h"

#include <algorithm>
#include <charconv>
#include <system_error>

std::string_view recordStamp(std::string_view fullLine) {
    return fullLine.substr(0, std::min(StampLength, fullLine.size()));
}

bool RecordFieldsDetail::readLongNumber(const char* from, const char* end, FieldNumber& n) {
    const auto [ptr, ec] = std::from_chars(from, end, n.value);
    // from_chars() gives the same error for too large and too small; without a nonzero digit
    // before the point, it can only be too small.
    if (ec == std::errc::result_out_of_range && n.integer.empty())
        n.value = 0; // below the smallest double
    else if (ec != std::errc() || ptr != end)
        return false; // beyond the largest
    return true;
}

char* FieldNumber::writeText(char point, char* out) const {
    if (negative) *out++ = '-';
    // The one byte a field can grow by: ".5" becomes "0.5".
    if (integer.empty()) *out++ = '0';
    out = std::copy(integer.begin(), integer.end(), out);
    if (!fraction.empty()) {
        *out++ = point;
        out = std::copy(fraction.begin(), fraction.end(), out);
    }
    return out;
}
