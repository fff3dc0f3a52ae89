/*
 * Checks how typed times are read and which span of milliseconds they stand for, and how a moment
 * becomes a local time of day. A literal goes through readTimeLiteral and then, depending on
 * whether it has a date, through datedSpan or timeOfDaySpan. Texts that are no time must be
 * refused already by the first step. The zone is set from POSIX TZ strings for each test, so the
 * results do not depend on the machine's own zone.
 */
#include "filter/TimeLiteral.h"
#include "filter/LocalTimeOfDay.h"
#include "recording/RecordTime.h"

#include "TimeZoneScope.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

// In milliseconds, like all times here.
constexpr std::int64_t H = 3600000;
constexpr std::int64_t Day = 24 * H;

std::int64_t utc(const char* iso) {
    return parseRecordTime(iso).value();
}

struct SpanCase {
    const char* name;
    const char* zone; // TZ while the literal is converted
    const char* text;
    bool utc;
    // The span includes from but not to: 09:30 runs from 09:30:00.000 up to, but without,
    // 09:31:00.000.
    std::int64_t from; // the dated span, or the span within a day
    std::int64_t to;
};

std::ostream& operator<<(std::ostream& os, const SpanCase& c) {
    return os << c.name;
}

class TimeSpans : public testing::TestWithParam<SpanCase> {};

TEST_P(TimeSpans, NameTheWholeSpanOfTheirLastField) {
    const SpanCase& c = GetParam();
    const TimeZoneScope zone(c.zone);
    const std::optional<TimeLiteral> t = readTimeLiteral(c.text);
    ASSERT_TRUE(t.has_value());
    std::int64_t from = 0, to = 0;
    // The two kinds of span are on different scales: datedSpan gives milliseconds since the epoch,
    // timeOfDaySpan milliseconds since midnight, from 0 to Day.
    if (t->hasDate)
        datedSpan(*t, c.utc || t->endsInZ, from, to);
    else
        timeOfDaySpan(*t, from, to);
    EXPECT_EQ(from, c.from);
    EXPECT_EQ(to, c.to);
}

// The last field given sets the length: ".5" spans 100 ms and ".25" 10 ms, hence 1250 to 1260. A
// local day ends at the next local midnight, not 24 hours after its start: on 2026-03-29 it starts
// at 23:00Z with an offset of one hour and ends at 22:00Z with an offset of two, 23 hours later.
INSTANTIATE_TEST_SUITE_P(
    Literals, TimeSpans,
    testing::Values(
        SpanCase{"ADayInUtc", "UTC0", "2026-12-16", true, utc("2026-12-16T00:00:00.000Z"),
                 utc("2026-12-17T00:00:00.000Z")},
        SpanCase{"AMinuteEndingInZ", "UTC0", "2026-12-16T09:30Z", false,
                 utc("2026-12-16T09:30:00.000Z"), utc("2026-12-16T09:31:00.000Z")},
        SpanCase{"ASecondWithABlankForTheT", "UTC0", "2026-12-16 09:30:15", true,
                 utc("2026-12-16T09:30:15.000Z"), utc("2026-12-16T09:30:16.000Z")},
        SpanCase{"TenthsOfASecond", "UTC0", "2026-12-16T09:30:15.5", true,
                 utc("2026-12-16T09:30:15.500Z"), utc("2026-12-16T09:30:15.600Z")},
        SpanCase{"Milliseconds", "UTC0", "2026-12-16t09:30:15.123z", false,
                 utc("2026-12-16T09:30:15.123Z"), utc("2026-12-16T09:30:15.124Z")},
        SpanCase{"ALocalMinuteInBerlinsWinter", "CET-1CEST,M3.5.0,M10.5.0/3", "2026-12-16T10:30",
                 false, utc("2026-12-16T09:30:00.000Z"), utc("2026-12-16T09:31:00.000Z")},
        SpanCase{"ALocalDayOfTheSpringChangeHas23Hours", "CET-1CEST,M3.5.0,M10.5.0/3", "2026-03-29",
                 false, utc("2026-03-28T23:00:00.000Z"), utc("2026-03-29T22:00:00.000Z")},
        SpanCase{"ALocalDayOfTheAutumnChangeHas25Hours", "CET-1CEST,M3.5.0,M10.5.0/3", "2026-10-25",
                 false, utc("2026-10-24T22:00:00.000Z"), utc("2026-10-25T23:00:00.000Z")},
        SpanCase{"ADayInTheLastMonth", "UTC0", "2026-12-31", false, utc("2026-12-31T00:00:00.000Z"),
                 utc("2027-01-01T00:00:00.000Z")},
        SpanCase{"ATimeOfDay", "UTC0", "9:30", false, 9 * H + 30 * 60000, 9 * H + 31 * 60000},
        SpanCase{"TheLastMinuteOfADay", "UTC0", "23:59", false, Day - 60000, Day},
        SpanCase{"ATimeOfDayWithSeconds", "UTC0", "00:00:01.25", false, 1250, 1260}),
    [](const testing::TestParamInfo<SpanCase>& p) { return std::string(p.param.name); });

struct BadTimeCase {
    const char* name;
    const char* text;
};

std::ostream& operator<<(std::ostream& os, const BadTimeCase& c) {
    return os << c.name;
}

class NotATime : public testing::TestWithParam<BadTimeCase> {};

TEST_P(NotATime, IsRefused) {
    EXPECT_FALSE(readTimeLiteral(GetParam().text).has_value()) << GetParam().text;
}

// An hour may have one digit, as in "9:30", but minutes need two. Dates are checked against the
// calendar, so February 29 is refused in 2026, which is not a leap year.
INSTANTIATE_TEST_SUITE_P(
    Texts, NotATime,
    testing::Values(BadTimeCase{"February29OfACommonYear", "2026-02-29"},
                    BadTimeCase{"Month13", "2026-13-01"}, BadTimeCase{"Day32", "2026-12-32"},
                    BadTimeCase{"Hour24", "24:00"}, BadTimeCase{"Minute60", "09:60"},
                    BadTimeCase{"Second60", "09:30:60"}, BadTimeCase{"OneMinuteDigit", "09:3"},
                    BadTimeCase{"ThreeHourDigits", "123:00"},
                    BadTimeCase{"FourFractionDigits", "09:30:15.1234"},
                    BadTimeCase{"TWithoutTime", "2026-12-16T"},
                    BadTimeCase{"OtherSeparator", "2026-12-16X09:30"},
                    BadTimeCase{"FiveYearDigits", "20261-12-16"}, BadTimeCase{"NoDay", "2026-12"},
                    BadTimeCase{"ZAlone", "Z"}, BadTimeCase{"Empty", ""},
                    BadTimeCase{"TwoZ", "09:30ZZ"}, BadTimeCase{"ANumber", "1200"},
                    BadTimeCase{"ColonAtTheEnd", "09:30:"}),
    [](const testing::TestParamInfo<BadTimeCase>& p) { return std::string(p.param.name); });

struct OfDayCase {
    const char* name;
    const char* zone;
    const char* at; // UTC
    std::int64_t msAfterMidnight;
};

std::ostream& operator<<(std::ostream& os, const OfDayCase& c) {
    return os << c.name;
}

class TimeOfDay : public testing::TestWithParam<OfDayCase> {};

TEST_P(TimeOfDay, IsTheLocalClocksReading) {
    const OfDayCase& c = GetParam();
    const TimeZoneScope zone(c.zone);
    // A new clock for each row, made after the zone is set, so it cannot carry an offset over from
    // another zone.
    LocalTimeOfDay clock;
    // Once after a time far away, so a stale offset would show.
    clock.msAfterMidnight(utc("2026-07-01T12:00:00.000Z"));
    EXPECT_EQ(clock.msAfterMidnight(utc(c.at)), c.msAfterMidnight);
}

// A POSIX zone string counts hours west of UTC, so -1 is one hour east. Summer time runs from the
// last Sunday in March to the last Sunday in October.
constexpr const char* Berlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// The day must wrap both ways: 20:00Z plus 5:30 is 25:30, read as 01:30, and 03:00Z minus 5 hours
// is 22:00 of the day before. Before the epoch the time is negative, -3600000 here, and a plain
// C++ remainder would stay negative instead of giving 23 hours.
INSTANTIATE_TEST_SUITE_P(
    Times, TimeOfDay,
    testing::Values(
        OfDayCase{"Utc", "UTC0", "2026-12-16T09:30:00.123Z", 9 * H + 1800123},
        OfDayCase{"BerlinWinter", Berlin, "2026-12-16T09:30:00.123Z", 10 * H + 1800123},
        OfDayCase{"PastLocalMidnight", Berlin, "2026-12-16T23:15:00.000Z", 15 * 60000},
        OfDayCase{"LastMomentBeforeTheSpringChange", Berlin, "2026-03-29T00:59:59.999Z", 2 * H - 1},
        OfDayCase{"FirstMomentAfterIt", Berlin, "2026-03-29T01:00:00.000Z", 3 * H},
        OfDayCase{"HalfHourZone", "IST-5:30", "2026-12-16T20:00:00.000Z", 1 * H + 1800000},
        OfDayCase{"WestOfUtc", "EST5", "2026-12-16T03:00:00.000Z", 22 * H},
        OfDayCase{"BeforeTheEpoch", "UTC0", "1969-12-31T23:00:00.000Z", 23 * H}),
    [](const testing::TestParamInfo<OfDayCase>& p) { return std::string(p.param.name); });

} // namespace
