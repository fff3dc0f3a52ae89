#include "reception/RecordFields.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

} // namespace

std::string_view recordStamp(std::string_view fullLine) {
    return fullLine.substr(0, std::min(StampLength, fullLine.size()));
}

std::optional<ValueFields> splitValueFields(std::string_view shortLine) {
    ValueFields fields;
    std::size_t from = 0;
    for (int v = 0; v + 1 < ValueCount; ++v) {
        const std::size_t separator = shortLine.find(", ", from);
        if (separator == std::string_view::npos) return std::nullopt;
        fields[static_cast<std::size_t>(v)] = shortLine.substr(from, separator - from);
        from = separator + 2;
    }
    const std::string_view last = shortLine.substr(from);
    if (last.find(", ") != std::string_view::npos) return std::nullopt;
    fields[ValueCount - 1] = last;
    return fields;
}

std::optional<FieldNumber> readFieldNumber(std::string_view field) {
    const char* p = field.data();
    const char* end = p + field.size();
    while (p < end && isBlank(*p))
        ++p;
    while (end > p && isBlank(end[-1]))
        --end;
    FieldNumber n;
    if (p < end && (*p == '-' || *p == '+')) n.negative = *p++ == '-';
    const char* const digitsFrom = p;
    std::uint64_t mantissa = 0; // the digits as one integer, while there are few enough
    for (; p < end && isDigit(*p); ++p)
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    const char* const intTo = p;
    const char* fracFrom = p;
    if (p < end && *p == '.') {
        fracFrom = ++p;
        for (; p < end && isDigit(*p); ++p)
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    const auto fracDigits = static_cast<std::size_t>(p - fracFrom);
    const auto digits = static_cast<std::size_t>(intTo - digitsFrom) + fracDigits;
    if (p != end || digits == 0) return std::nullopt;
    const char* intFrom = digitsFrom;
    while (intFrom < intTo && *intFrom == '0')
        ++intFrom;
    n.integer = {intFrom, static_cast<std::size_t>(intTo - intFrom)};
    n.fraction = {fracFrom, fracDigits};

    if (digits <= 15) {
        // Both exact as doubles, so their quotient is the nearest double, as from_chars gives it,
        // at a fraction of the cost: the plot reads millions of fields.
        static constexpr double Powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        n.value = static_cast<double>(mantissa) / Powers[fracDigits];
    } else {
        const auto [ptr, ec] = std::from_chars(digitsFrom, end, n.value);
        if (ec == std::errc::result_out_of_range && n.integer.empty())
            n.value = 0; // below the smallest double
        else if (ec != std::errc() || ptr != end)
            return std::nullopt; // beyond the largest
    }
    if (n.negative) n.value = -n.value;
    return n;
}

char* FieldNumber::writeText(char point, char* out) const {
    if (negative) *out++ = '-';
    if (integer.empty()) *out++ = '0';
    out = std::copy(integer.begin(), integer.end(), out);
    if (!fraction.empty()) {
        *out++ = point;
        out = std::copy(fraction.begin(), fraction.end(), out);
    }
    return out;
}
