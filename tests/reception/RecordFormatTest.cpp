/*
 * Checks the way from a received frame to display text. A payload is wrapped in its frame bytes
 * and formatted into the full line, and the helpers for zero stripping, the short line and control
 * bytes are tested alone. The expected strings fix the exact punctuation, which code that cuts
 * lines by position relies on.
 */
#include "reception/RecordFormat.h"

#include <gtest/gtest.h>

namespace {

// The frame is an STX byte, the payload and a line feed, so the cases below need to list only
// payloads.
std::string frameOf(const std::string& payload) {
    return "\x02" + payload + "\n";
}

struct FormatCase {
    const char* name;
    std::string payload;
    std::string full;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class FormatRecordTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatRecordTest, GivesTheFullLine) {
    EXPECT_EQ(formatRecord(frameOf(GetParam().payload)), GetParam().full);
}

// In WorkedExample the payload is cut into 8, 7, 7 and 7 characters: 06103107, 1234567, 0123456
// and 0453015. The 30th character is not shown, as the x in MinusStopsStripping confirms. Blanks
// are trimmed before the cut, so a leading blank does not move the fields. Only the first value
// shrinks to a bare 0 when it is all zeros; the other two keep 0.0000.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatRecordTest,
    testing::Values(FormatCase{"WorkedExample", "061031071234567012345604530150",
                               "06/10/31/07, 1234.567, 12.3456, 45.3015"},
                    FormatCase{"AllZeroBIsBareZero", "061031070000000000000000000000",
                               "06/10/31/07, 0, 0.0000, 0.0000"},
                    FormatCase{"SmallB", "061031070000001000000100000010",
                               "06/10/31/07, 0.001, 0.0001, 0.0001"},
                    FormatCase{"LeadingBlankShiftsFields", " 06103107123456701234560453015",
                               "06/10/31/07, 1234.567, 12.3456, 45.3015"},
                    FormatCase{"TrailingBlanksTrimmed", "0610310712345670123456045     ",
                               "06/10/31/07, 1234.567, 12.3456, 45."},
                    FormatCase{"ShortPayloadEmptyFieldsAreLonePoints", "0610", "06/10//, ., ., ."},
                    FormatCase{"AllBlankPayload", std::string(30, ' '), "///, ., ., ."},
                    FormatCase{"MinusStopsStripping", "06103107-012345-0123450453015x",
                               "06/10/31/07, -012.345, -01.2345, 45.3015"},
                    FormatCase{"LettersPassThrough", "ABCDEFGH00A0000X000000Y0000000",
                               "AB/CD/EF/GH, A0.000, X00.0000, Y00.0000"},
                    FormatCase{"HighBytesAreNotBlank",
                               "\xE9"
                               "6103107123456701234560453015\xE9",
                               "\xE9"
                               "6/10/31/07, 1234.567, 12.3456, 45.3015"}),
    [](const testing::TestParamInfo<FormatCase>& p) { return p.param.name; });

TEST(StripLeadingZeros, KeepsTheZeroBeforeThePoint) {
    EXPECT_EQ(stripLeadingZeros("000.0001"), "0.0001");
    EXPECT_EQ(stripLeadingZeros("0012.5"), "12.5");
    // Without a point no zero is protected, so a text of zeros only becomes empty.
    EXPECT_EQ(stripLeadingZeros("000"), "");
    EXPECT_EQ(stripLeadingZeros(""), "");
    // Stripping stops at the first character that is not a zero, and a minus sign is one.
    EXPECT_EQ(stripLeadingZeros("-001"), "-001");
    EXPECT_EQ(stripLeadingZeros(".5"), ".5");
}

TEST(ShortLine, IsTheFullLineFromItsFourteenthCharacter) {
    EXPECT_EQ(shortLineOf("06/10/31/07, 1234.567, 12.3456, 45.3015"), "1234.567, 12.3456, 45.3015");
    // The thirteen characters dropped are the eleven of the stamp plus the comma and blank, so a
    // line of exactly thirteen leaves nothing.
    EXPECT_EQ(shortLineOf("1234567890123"), "");
    EXPECT_EQ(shortLineOf("12345678901234"), "4");
    EXPECT_EQ(shortLineOf(""), "");
}

TEST(MakeSingleLine, ReplacesControlBytesOnly) {
    // 0x7F counts as a control byte, but 0x80 and 0xFF do not, even where char is signed and they
    // are negative. Each replacement is one for one, so the length stays the same.
    std::string s = "a\rb\nc\x01\x7F\x80\xFFz";
    makeSingleLine(s);
    EXPECT_EQ(s, "a?b?c??\x80\xFFz");
}

} // namespace
