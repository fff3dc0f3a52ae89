/*
 * Reads a record's three values as doubles, with NaN standing for whatever cannot be read as a
 * number.
 */
#include "filter/RecordValues.h"

#include "reception/RecordFormat.h"

#include <limits>
#include <optional>

namespace {

constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

double readRecordValue(std::string_view field) {
    const std::optional<FieldNumber> n = readFieldNumber(field);
    return n ? n->value : NotANumber;
}

RecordValues readRecordValues(std::string_view fullLine) {
    // Starting from NaN keeps a line that does not split from looking like three readings of zero.
    RecordValues values{NotANumber, NotANumber, NotANumber};
    if (const std::optional<ValueFields> fields = splitValueFields(shortLineOf(fullLine)))
        for (std::size_t v = 0; v < values.size(); ++v)
            values[v] = readRecordValue((*fields)[v]);
    return values;
}
