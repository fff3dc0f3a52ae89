#include "wording/CountText.h"

#include <gtest/gtest.h>

namespace {

struct CountCase {
    const char* name;
    qint64 count;
    const char* expected;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

class CountTextTest : public testing::TestWithParam<CountCase> {};

TEST_P(CountTextTest, TakesTheFormOfItsNumber) {
    EXPECT_EQ(countText(GetParam().count, "The %1 selected record", "The %1 selected records"),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, CountTextTest,
    testing::Values(CountCase{"None", 0, "The 0 selected records"},
                    CountCase{"One", 1, "The 1 selected record"},
                    CountCase{"Two", 2, "The 2 selected records"},
                    CountCase{"ElevenIsPlural", 11, "The 11 selected records"},
                    CountCase{"TwentyOneIsPlural", 21, "The 21 selected records"},
                    CountCase{"BeyondThirtyTwoBits", 5000000000LL,
                              "The 5000000000 selected records"}),
    [](const testing::TestParamInfo<CountCase>& p) { return std::string(p.param.name); });

TEST(CountText, LeavesTheTextsOtherPlacesInOrder) {
    EXPECT_EQ(countText(1, "%1 record read, %2 exported", "%1 records read, %2 exported").arg(7),
              QStringLiteral("1 record read, 7 exported"));
}

} // namespace
