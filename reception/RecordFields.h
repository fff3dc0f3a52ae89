#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The fields of a record's line (RecordFormat.h), read one way by everything that reads them:
// the plot, the export and the payload a broker gets. A field is a number for all of them or for
// none, and the same number.
//
//   full line   "06/10/31/07, 1234.567, 12.3456, 45.3015"
//   stamp       its first StampLength bytes: "06/10/31/07"
//   values      the short line's ("1234.567, 12.3456, 45.3015", shortLineOf) fields between
//               ", ": exactly ValueCount of them, else none. Where a noise byte made a field
//               of its own, no field can be told from another; a stray comma without a blank
//               after it stays inside its field, which then is no number.
//   a number    blanks (space, TAB) around an optional sign and decimal digits with at most one
//               point and at least one digit, within a double's range. No exponent, "inf",
//               "nan" or hexadecimal: the instrument sends fixed digits, and one bit flipped on
//               the line ('5' to 'e') must not turn 1234.567 into 1234e67.

constexpr std::size_t StampLength = 11; // "ab/cd/ef/gh"
constexpr int ValueCount = 3;

using ValueFields = std::array<std::string_view, ValueCount>;

// The stamp of a full line (shorter when the line is); a view into fullLine.
std::string_view recordStamp(std::string_view fullLine);

// The value fields of a short line, views into it; nullopt unless there are exactly ValueCount.
inline std::optional<ValueFields> splitValueFields(std::string_view shortLine);

// A value field that reads as a number.
struct FieldNumber {
    // The nearest double; a number too small for one is 0 (with its sign).
    double value = 0;
    bool negative = false;
    std::string_view integer;  // its digits before the point, leading zeros dropped (may be empty)
    std::string_view fraction; // its digits after the point, as written (may be empty)

    // The most writeText() writes for a field of n bytes.
    static constexpr std::size_t maxTextLength(std::size_t n) { return n + 1; }
    // Writes the number exactly as the field has it, in the form every CSV and JSON reader takes,
    // with `point` as its decimal point: no '+', no leading zeros, a digit before the point and
    // no point without a digit after it ("+007.50" -> "7.50", "-.5" -> "-0.5", "5." -> "5").
    // Returns the end of what it wrote.
    char* writeText(char point, char* out) const;
};

// What field reads as; nullopt when it is not a number.
inline std::optional<FieldNumber> readFieldNumber(std::string_view field);

// Inline: the plot reads every field of every record it is handed, and only its value.
namespace RecordFieldsDetail {

constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

constexpr bool isDigit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

// The number of more than 15 digits in [from, end), into n.value.
bool readLongNumber(const char* from, const char* end, FieldNumber& n);

} // namespace RecordFieldsDetail

std::optional<ValueFields> splitValueFields(std::string_view shortLine) {
    // Indexes, not pointers: an empty view may have no data at all.
    ValueFields fields;
    std::size_t v = 0;
    std::size_t from = 0;
    const std::size_t size = shortLine.size();
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (shortLine[i] != ',' || shortLine[i + 1] != ' ') continue; // a stray comma stays
        if (v + 1 == ValueCount) return std::nullopt;
        fields[v++] = shortLine.substr(from, i - from);
        from = i + 2;
        ++i;
    }
    if (v + 1 != ValueCount) return std::nullopt;
    fields[v] = shortLine.substr(from);
    return fields;
}

std::optional<FieldNumber> readFieldNumber(std::string_view field) {
    using RecordFieldsDetail::isBlank;
    using RecordFieldsDetail::isDigit;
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
        // at a fraction of the cost.
        constexpr double Powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        n.value = static_cast<double>(mantissa) / Powers[fracDigits];
    } else if (!RecordFieldsDetail::readLongNumber(digitsFrom, end, n)) {
        return std::nullopt;
    }
    if (n.negative) n.value = -n.value;
    return n;
}
