#include "plot/LineValues.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr float Gap = std::numeric_limits<float>::quiet_NaN();

struct LineCase {
    const char* name;
    const char* line;
    LineValues expected;
};

class LineValuesTest : public testing::TestWithParam<LineCase> {};

TEST_P(LineValuesTest, ReadsEachFieldOrGivesAGap) {
    const LineValues got = readLineValues(GetParam().line);
    for (std::size_t v = 0; v < ValueCount; ++v) {
        const float want = GetParam().expected[v];
        if (isGap(want))
            EXPECT_TRUE(isGap(got[v])) << "value " << v << " is " << got[v];
        else
            EXPECT_FLOAT_EQ(got[v], want) << "value " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineValuesTest,
    testing::Values(
        LineCase{"AFormattedRecord",
                 "06/10/31/07, 1234.567, 12.3456, 45.3015",
                 {1234.567f, 12.3456f, 45.3015f}},
        LineCase{"AZeroFieldIsZero", "06/10/31/07, 0, 0.5, 000.0001", {0.f, 0.5f, 0.0001f}},
        LineCase{"SignsAndATrailingPoint", "a, -12.5, +3, 4.", {-12.5f, 3.f, 4.f}},
        LineCase{"LettersInAFieldMakeAGap",
                 "ab/cd/ef/gh, 12AB.567, 12.3456, 45.3O15",
                 {Gap, 12.3456f, Gap}},
        LineCase{"ABlankFieldIsAGapNeverZero", "06/10/31/07, ,  , 7", {Gap, Gap, 7.f}},
        LineCase{"ASignOrPointAloneIsAGap", "x, -, ., 7", {Gap, Gap, 7.f}},
        LineCase{"TwoPointsOrAnExponentMakeAGap", "x, 1.2.3, 1e5, 9", {Gap, Gap, 9.f}},
        LineCase{"ALineCutShortHasOnlyGaps", "06/10/31", {Gap, Gap, Gap}},
        LineCase{"AnEmptyLineHasOnlyGaps", "", {Gap, Gap, Gap}},
        LineCase{"AFifthFieldMakesEveryFieldUncertain", "a, 1, 2, 3, 4", {Gap, Gap, Gap}},
        LineCase{"DigitsBeyondFloatPinToItsLargest",
                 "x, 123456789012345678901234567890123456789012345, "
                 "-0.000000000000000000000000000012345678901234567, 1",
                 {std::numeric_limits<float>::max(),
                  -0.000000000000000000000000000012345678901234567f, 1.f}}),
    [](const testing::TestParamInfo<LineCase>& row) { return std::string(row.param.name); });

} // namespace
