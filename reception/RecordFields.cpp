#include "reception/RecordFields.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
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
    std::size_t i = 0, end = field.size();
    while (i < end && isBlank(field[i]))
        ++i;
    while (end > i && isBlank(field[end - 1]))
        --end;
    FieldNumber n;
    if (i < end && (field[i] == '-' || field[i] == '+')) n.negative = field[i++] == '-';
    const std::size_t digitsFrom = i;
    std::size_t intFrom = i;
    while (i < end && isDigit(field[i]))
        ++i;
    const std::size_t intTo = i;
    std::size_t fracFrom = i, fracTo = i;
    if (i < end && field[i] == '.') {
        fracFrom = ++i;
        while (i < end && isDigit(field[i]))
            ++i;
        fracTo = i;
    }
    if (i != end || (intTo == intFrom && fracTo == fracFrom)) return std::nullopt;
    while (intFrom < intTo && field[intFrom] == '0')
        ++intFrom;
    n.integer = field.substr(intFrom, intTo - intFrom);
    n.fraction = field.substr(fracFrom, fracTo - fracFrom);

    const auto [ptr, ec] = std::from_chars(field.data() + digitsFrom, field.data() + end, n.value);
    if (ec == std::errc::result_out_of_range && n.integer.empty())
        n.value = 0; // below the smallest double
    else if (ec != std::errc() || ptr != field.data() + end)
        return std::nullopt; // beyond the largest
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
