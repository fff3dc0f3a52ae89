// Arbitrary text as a filter expression: it compiles, or its error names a column within the
// text and says something; a filter that compiles then decides on lines of every kind.

#include "FuzzCheck.h"
#include "filter/RecordFilter.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

const std::string_view Lines[] = {
    "06/10/31/07, 1234.567, 12.3456, 45.3015",
    "06/10/31/08, Temp\xE9rature, -0.5, ",
    "",
    "06/10/31/09, 1, 2, 3, 4",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FilterError error;
    const std::optional<RecordFilter> filter = RecordFilter::compile(text, {}, error);
    if (!filter) {
        check(error.column >= 1 && error.column <= size + 1);
        check(!error.message.empty());
        return 0;
    }
    for (const std::string_view line : Lines) {
        filter->matches(line, 0);
        filter->matches(line, 1797413400123);
    }
    return 0;
}
