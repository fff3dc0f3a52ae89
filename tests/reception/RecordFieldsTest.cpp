/*
 * Runs record text through the field reader and compares digits, value and sign with what a table
 * expects. Each table line is cut to its short form and split into values, and each value is then
 * parsed on its own. The parsed number is written back with a point and with a comma. Separate
 * tests cover views without data, rounding to the nearest double, and the stamp at the front of a
 * full line.
 */
#include "reception/RecordFields.h"

#include "reception/RecordFormat.h"

#include "OddRecordLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string textOf(const FieldNumber& n, char point) {
    // The string is sized for the longest text the number can give, then cut to the end pointer
    // that writeText returns, so no padding NULs stay in the comparison.
    std::string out(FieldNumber::maxTextLength(n.integer.size() + n.fraction.size() + 2), '\0');
    out.resize(static_cast<std::size_t>(n.writeText(point, out.data()) - out.data()));
    return out;
}

class RecordFieldsTest : public testing::TestWithParam<oddlines::Line> {};

TEST_P(RecordFieldsTest, ReadsEachValueAsTheTableSays) {
    const oddlines::Line& line = GetParam();
    const std::optional<ValueFields> fields = splitValueFields(shortLineOf(line.fullLine));
    for (std::size_t v = 0; v < ValueCount; ++v) {
        const oddlines::Value& want = line.values[v];
        // A line that does not split gives an empty result for each of its values, so it passes
        // only where the table expects no number at all.
        const std::optional<FieldNumber> got =
            fields ? readFieldNumber((*fields)[v]) : std::optional<FieldNumber>();
        if (!want.text) {
            // The message is evaluated only when the check fails, so got is dereferenced only when
            // it holds a number.
            EXPECT_FALSE(got) << "value " << v << " reads as " << got->value;
            continue;
        }
        ASSERT_TRUE(got) << "value " << v;
        EXPECT_EQ(textOf(*got, '.'), want.text) << "value " << v;
        EXPECT_EQ(got->value, want.number) << "value " << v;
        // -0.0 compares equal to 0.0, so the check above cannot see a lost minus sign on a zero.
        EXPECT_EQ(std::signbit(got->value), std::signbit(want.number)) << "value " << v;
        std::string comma = want.text;
        for (char& c : comma)
            if (c == '.') c = ',';
        EXPECT_EQ(textOf(*got, ','), comma) << "value " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, RecordFieldsTest, testing::ValuesIn(oddlines::all()),
                         [](const testing::TestParamInfo<oddlines::Line>& p) {
                             return std::string(p.param.name);
                         });

// A view with no data at all (not even an empty text's) has no fields and no number.
TEST(RecordFields, AViewWithoutDataIsNoFieldsAndNoNumber) {
    EXPECT_FALSE(splitValueFields(std::string_view()));
    EXPECT_FALSE(readFieldNumber(std::string_view()));
}

// The number of a field is the double nearest to its decimal value, however many digits it has.
TEST(RecordFields, ANumberIsTheNearestDouble) {
    // 9007199254740993 is 2^53 + 1 and lies halfway between two doubles, so the tie goes to the
    // even one, 9007199254740992. The text with 292 zeros has 309 digits and is the largest finite
    // double.
    const std::vector<std::string> texts = {"0.1",
                                            "0.3",
                                            "1234.567",
                                            "-45.3015",
                                            "123456789012345",
                                            "1234567890123456",
                                            "9007199254740993",
                                            "0.000000000000001",
                                            "99999999.9999999",
                                            "0.30000000000000004",
                                            "1.7976931348623157",
                                            "17976931348623157" + std::string(292, '0'),
                                            "4.9406564584124654"};
    for (const std::string& text : texts) {
        const std::optional<FieldNumber> n = readFieldNumber(text);
        ASSERT_TRUE(n) << text;
        EXPECT_EQ(n->value, std::strtod(text.c_str(), nullptr)) << text;
    }
}

TEST(RecordFields, TheStampIsTheFullLinesFirstElevenBytes) {
    EXPECT_EQ(recordStamp("06/10/31/07, 1234.567, 12.3456, 45.3015"), "06/10/31/07");
    // A line shorter than eleven bytes is its own stamp.
    EXPECT_EQ(recordStamp("06/10/31"), "06/10/31");
    EXPECT_EQ(recordStamp(""), "");
}

} // namespace
