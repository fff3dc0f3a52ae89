/*
 * Checks that a record's short line is read into one float per value, with a gap where the line
 * holds no number.
 */
#include "plot/LineValues.h"

#include "reception/RecordFormat.h"

#include "OddRecordLines.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

class PlotValues : public testing::TestWithParam<oddlines::Line> {};

// An entry without text marks a value that must come back as a gap; the others must equal the
// expected number rounded to a float.
TEST_P(PlotValues, AreTheNumbersOfTheGrammarAndGapsElsewhere) {
    const oddlines::Line& line = GetParam();
    const LineValues got = readLineValues(shortLineOf(line.fullLine));
    for (std::size_t v = 0; v < ValueCount; ++v) {
        if (!line.values[v].text)
            EXPECT_TRUE(isGap(got[v])) << "value " << v << " is " << got[v];
        else
            EXPECT_EQ(got[v], static_cast<float>(line.values[v].number)) << "value " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, PlotValues, testing::ValuesIn(oddlines::all()),
                         [](const testing::TestParamInfo<oddlines::Line>& p) {
                             return std::string(p.param.name);
                         });

// 1e45 and the forty nines, nearly 1e40, exceed the float limit of about 3.4e38 and must become
// the largest finite value of their sign, not infinity.
TEST(PlotValues, NumbersBeyondAFloatPinToItsLargest) {
    const LineValues got =
        readLineValues("1" + std::string(45, '0') + ", -" + std::string(40, '9') + ", 0.5");
    EXPECT_EQ(got[0], std::numeric_limits<float>::max());
    EXPECT_EQ(got[1], -std::numeric_limits<float>::max());
    EXPECT_EQ(got[2], 0.5f);
}

} // namespace
