/*
 * Feeds typed lane names to laneNameFrom and compares what is kept, including how blanks, control
 * characters and overlong text are handled.
 */
#include "plot/LaneName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
    const char* name;
    // One element per code point, so size() counts \U0001F321 as one character against the limit.
    std::u32string typed;
    std::u32string kept;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class LaneNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(LaneNameTest, ANameKeepsPrintableTextOnOneLineWithinItsLength) {
    const std::u32string kept = laneNameFrom(GetParam().typed);
    EXPECT_TRUE(kept == GetParam().kept);
    EXPECT_LE(kept.size(), LaneNameMostChars);
}

const std::u32string Forty = U"Pressure at the inlet of the second pump"; // 40 characters

// Unprintable characters act as spaces: \x01 parts "Te" from "mp", \x1b leaves "[31m" behind, and
// the two at the end are trimmed. Trimming must also follow the cut: in "pum p" the 40th character
// is the space, so 39 remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaneNameTest,
    testing::Values(NameCase{"PlainNameAsTyped", U"Pressure", U"Pressure"},
                    NameCase{"SpacesAroundGoAndRunsShrink", U"  Inlet \t  temperature  ",
                             U"Inlet temperature"},
                    NameCase{"LineBreaksBecomeSpaces", U"Flow\r\nrate", U"Flow rate"},
                    NameCase{"ControlCharactersGo", U"Te\x01mp\x1b[31m\x7f\x85", U"Te mp [31m"},
                    NameCase{"DirectionOverridesGo", U"abc\u202edef\u2066", U"abc def"},
                    NameCase{"OtherScriptsStay", U"Druck \u00fcber \u6e29\u5ea6 \U0001F321",
                             U"Druck \u00fcber \u6e29\u5ea6 \U0001F321"},
                    NameCase{"FortyCharactersFit", Forty, Forty},
                    NameCase{"LongerNamesAreCut", Forty + U" and more", Forty},
                    NameCase{"ACutNeverEndsInASpace", U"Pressure at the inlet of the second pum p",
                             U"Pressure at the inlet of the second pum"},
                    NameCase{"OnlySpacesIsNoName", U" \t\n ", U""}),
    [](const testing::TestParamInfo<NameCase>& p) { return std::string(p.param.name); });

} // namespace
