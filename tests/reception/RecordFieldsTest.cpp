#include "reception/RecordFields.h"

#include "reception/RecordFormat.h"

#include "OddRecordLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

std::string textOf(const FieldNumber& n, char point) {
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
        const std::optional<FieldNumber> got =
            fields ? readFieldNumber((*fields)[v]) : std::optional<FieldNumber>();
        if (!want.text) {
            EXPECT_FALSE(got) << "value " << v << " reads as " << got->value;
            continue;
        }
        ASSERT_TRUE(got) << "value " << v;
        EXPECT_EQ(textOf(*got, '.'), want.text) << "value " << v;
        EXPECT_EQ(got->value, want.number) << "value " << v;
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

TEST(RecordFields, TheStampIsTheFullLinesFirstElevenBytes) {
    EXPECT_EQ(recordStamp("06/10/31/07, 1234.567, 12.3456, 45.3015"), "06/10/31/07");
    EXPECT_EQ(recordStamp("06/10/31"), "06/10/31");
    EXPECT_EQ(recordStamp(""), "");
}

} // namespace
