#include "filter/RecordValues.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>

namespace {

constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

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
    // Checked first: from_chars alone would take an exponent, "inf" and "nan" too.
    bool point = false;
    bool anyDigit = false;
    for (const char* q = p; q < end; ++q) {
        if (*q >= '0' && *q <= '9') {
            anyDigit = true;
        } else if (*q == '.' && !point) {
            point = true;
        } else {
            return NotANumber;
        }
    }
    if (!anyDigit) return NotANumber;
    double value = 0;
    const std::from_chars_result read = std::from_chars(number, end, value);
    return read.ec == std::errc() && read.ptr == end ? value : NotANumber;
}

RecordValues readRecordValues(std::string_view fullLine) {
    const RecordValues none{NotANumber, NotANumber, NotANumber};
    std::array<std::string_view, RecordValueCount> fields;
    std::size_t comma = fullLine.find(','); // after the stamp
    for (std::string_view& field : fields) {
        if (comma == std::string_view::npos) return none;
        const std::size_t next = fullLine.find(',', comma + 1);
        const std::size_t end = next == std::string_view::npos ? fullLine.size() : next;
        field = fullLine.substr(comma + 1, end - comma - 1);
        comma = next;
    }
    if (comma != std::string_view::npos) return none; // a fifth field
    return {readRecordValue(fields[0]), readRecordValue(fields[1]), readRecordValue(fields[2])};
}
