#include "filter/RecordValues.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <system_error>

namespace {

constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();
// Integers and powers of ten a double holds exactly.
constexpr int MaxExactDigits = 15;
constexpr double PowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

double readRecordValue(std::string_view field) {
    const char* p = field.data();
    const char* end = p + field.size();
    while (p < end && isBlank(*p))
        ++p;
    while (end > p && isBlank(end[-1]))
        --end;
    const char* number = p; // what from_chars reads: a '-', but no '+'
    if (p < end && *p == '+')
        number = ++p;
    else if (p < end && *p == '-')
        ++p;
    // Checked first: from_chars alone would take an exponent, "inf" and "nan" too. Meanwhile the
    // digits are gathered: with at most 15 of them the value is an exact integer over an exact
    // power of ten, and the one division rounds as from_chars does, at a fraction of its cost.
    std::uint64_t mantissa = 0; // wraps past 19 digits, and is not used then
    int digits = 0;
    const char* point = nullptr;
    for (const char* q = p; q < end; ++q) {
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(*q)) - '0';
        if (digit <= 9) {
            mantissa = mantissa * 10 + digit;
            ++digits;
        } else if (*q == '.' && !point) {
            point = q;
        } else {
            return NotANumber;
        }
    }
    if (digits == 0) return NotANumber;
    const std::size_t decimals = point ? static_cast<std::size_t>(end - point - 1) : 0;
    if (digits <= MaxExactDigits && decimals < std::size(PowersOfTen)) {
        const double magnitude = static_cast<double>(mantissa) / PowersOfTen[decimals];
        return number < p && *number == '-' ? -magnitude : magnitude;
    }
    double value = 0;
    const std::from_chars_result read = std::from_chars(number, end, value);
    return read.ec == std::errc() && read.ptr == end ? value : NotANumber;
}

RecordValues readRecordValues(std::string_view fullLine) {
    const RecordValues none{NotANumber, NotANumber, NotANumber};
    // A loop of its own rather than find(','): a field is a few bytes, a call costs more.
    const char* p = fullLine.data();
    const char* const end = p + fullLine.size();
    while (p < end && *p != ',') // the stamp
        ++p;
    RecordValues values;
    for (double& value : values) {
        if (p == end) return none;
        const char* const field = ++p;
        while (p < end && *p != ',')
            ++p;
        value = readRecordValue(std::string_view(field, static_cast<std::size_t>(p - field)));
    }
    return p == end ? values : none; // else a fifth field
}
