/*
 * Checks the conversion between a count of UTC milliseconds since 1970 and its 24-character text,
 * in both directions. Tables of cases feed three parameterised suites: values that must survive
 * formatting and parsing, values beyond the range that are clamped when written, and texts the
 * parser must refuse. Two loops then sweep a day and a long run of dates, where an error in the
 * calendar arithmetic would show as a failed round trip or as texts out of order.
 */
#include "recording/RecordTime.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct TimeCase {
    const char* name;
    std::int64_t utcMs;
    const char* text;
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages;
// without it the struct would be printed as raw bytes.
void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.name;
}

class TimeText : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeText, FormatsAndParsesBack) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(recordTimeText(c.utcMs), c.text);
    EXPECT_EQ(parseRecordTime(c.text), c.utcMs);
}

// The name becomes part of the test's name, so it must be unique within the suite and made of
// letters, digits or underscores. Negative inputs need rounding down: -1 is the last millisecond
// of the day before the epoch, not an offset of -1 within day 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeText,
    testing::Values(TimeCase{"Epoch", 0, "1970-01-01T00:00:00.000Z"},
                    TimeCase{"LastMillisecondBeforeTheEpoch", -1, "1969-12-31T23:59:59.999Z"},
                    TimeCase{"Before1970", -2208988800000, "1900-01-01T00:00:00.000Z"},
                    TimeCase{"Example", 1797413400123, "2026-12-16T09:30:00.123Z"},
                    TimeCase{"LastMillisecondOfADay", 1797465599999, "2026-12-16T23:59:59.999Z"},
                    TimeCase{"LeapDay", 1709210096789, "2024-02-29T12:34:56.789Z"},
                    TimeCase{"DayAfterALeapDay", 1709251200000, "2024-03-01T00:00:00.000Z"},
                    TimeCase{"LeapDayOfA400thYear", 951782400000, "2000-02-29T00:00:00.000Z"},
                    TimeCase{"CenturyWithoutLeapDay", 4107542400000, "2100-03-01T00:00:00.000Z"},
                    TimeCase{"PastThe32BitSecondsOf2038", 2147483648000,
                             "2038-01-19T03:14:08.000Z"},
                    TimeCase{"FirstOfTheRange", MinRecordTime, "0000-01-01T00:00:00.000Z"},
                    TimeCase{"LastOfTheRange", MaxRecordTime, "9999-12-31T23:59:59.999Z"}),
    [](const testing::TestParamInfo<TimeCase>& p) { return std::string(p.param.name); });

class TimeOutOfRange : public testing::TestWithParam<TimeCase> {};

// There is no parse back here: the text stands for the end of the range, so it would give
// MinRecordTime or MaxRecordTime and not the input.
TEST_P(TimeOutOfRange, IsWrittenAsTheNearerEnd) {
    EXPECT_EQ(recordTimeText(GetParam().utcMs), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeOutOfRange,
    testing::Values(
        TimeCase{"JustBeforeYearZero", MinRecordTime - 1, "0000-01-01T00:00:00.000Z"},
        TimeCase{"Smallest", std::numeric_limits<std::int64_t>::min(), "0000-01-01T00:00:00.000Z"},
        TimeCase{"JustAfterYear9999", MaxRecordTime + 1, "9999-12-31T23:59:59.999Z"},
        TimeCase{"Largest", std::numeric_limits<std::int64_t>::max(), "9999-12-31T23:59:59.999Z"}),
    [](const testing::TestParamInfo<TimeCase>& p) { return std::string(p.param.name); });

struct BadTimeCase {
    const char* name;
    // A std::string and not a pointer, so that the NulForADigit case keeps its zero byte: with the
    // length of 24 given, the text has the right size and fails on that byte alone.
    std::string text;
};

void PrintTo(const BadTimeCase& c, std::ostream* os) {
    *os << c.name;
}

class BadTime : public testing::TestWithParam<BadTimeCase> {};

TEST_P(BadTime, IsRejected) {
    EXPECT_EQ(parseRecordTime(GetParam().text), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadTime,
    testing::Values(BadTimeCase{"Empty", ""}, BadTimeCase{"NoZone", "2026-12-16T09:30:00.123"},
                    BadTimeCase{"LowerCaseZone", "2026-12-16T09:30:00.123z"},
                    BadTimeCase{"SpaceForT", "2026-12-16 09:30:00.123Z"},
                    BadTimeCase{"NoMilliseconds", "2026-12-16T09:30:00Z"},
                    BadTimeCase{"CommaForDot", "2026-12-16T09:30:00,123Z"},
                    BadTimeCase{"FourDigitMilliseconds", "2026-12-16T09:30:00.1234Z"},
                    BadTimeCase{"Month13", "2026-13-16T09:30:00.123Z"},
                    BadTimeCase{"Month0", "2026-00-16T09:30:00.123Z"},
                    BadTimeCase{"Day0", "2026-12-00T09:30:00.123Z"},
                    BadTimeCase{"Day32", "2026-12-32T09:30:00.123Z"},
                    BadTimeCase{"April31", "2026-04-31T09:30:00.123Z"},
                    BadTimeCase{"February29OfACommonYear", "2026-02-29T09:30:00.123Z"},
                    BadTimeCase{"February29Of2100", "2100-02-29T09:30:00.123Z"},
                    BadTimeCase{"Hour24", "2026-12-16T24:00:00.000Z"},
                    BadTimeCase{"Minute60", "2026-12-16T09:60:00.123Z"},
                    BadTimeCase{"LeapSecond", "2016-12-31T23:59:60.000Z"},
                    BadTimeCase{"SignInAField", "2026-+2-16T09:30:00.123Z"},
                    BadTimeCase{"LetterForADigit", "2026-12-1xT09:30:00.123Z"},
                    BadTimeCase{"NulForADigit", std::string("2026-12-16T09:30:0\0.123Z", 24)},
                    BadTimeCase{"LeadingSpace", " 2026-12-16T09:30:00.123Z"},
                    BadTimeCase{"NegativeYear", "-026-12-16T09:30:00.123Z"}),
    [](const testing::TestParamInfo<BadTimeCase>& p) { return std::string(p.param.name); });

TEST(RecordTime, EveryMillisecondOfADaySurvivesTheRoundTrip) {
    const std::int64_t day = 1797379200000; // 2026-12-16T00:00:00.000Z
    // Exactly as long as the text, with no room for a terminating zero, hence the explicit length
    // in the parse below.
    char text[RecordTimeLength];
    // A step of 997 ms is shorter than a second, so no second of the day is skipped, and it shares
    // no factor with 1000, so the millisecond field takes on all its values.
    for (std::int64_t ms = day; ms < day + 86400000; ms += 997) {
        formatRecordTime(ms, text);
        ASSERT_EQ(parseRecordTime({text, RecordTimeLength}), ms);
    }
}

TEST(RecordTime, EveryDayOfEightCenturiesSurvivesTheRoundTripInOrder) {
    std::string previous;
    // 146097 days make one 400-year cycle of the Gregorian calendar; two cycles either side of
    // 1970 run from 1170-01-01 to 2769-12-31.
    for (std::int64_t day = -146097 * 2; day < 146097 * 2; ++day) {
        // 43200123 ms is 12:00:00.123, so days before 1970 combine a negative day number with a
        // positive time of day.
        const std::int64_t ms = day * 86400000 + 43200123;
        const std::string text = recordTimeText(ms);
        ASSERT_EQ(parseRecordTime(text), ms) << text;
        // Fields of fixed width, largest unit first, make text order equal time order. The empty
        // string that previous starts with sorts before any text.
        ASSERT_LT(previous, text);
        previous = text;
    }
}

} // namespace
