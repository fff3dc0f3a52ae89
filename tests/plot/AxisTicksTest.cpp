/*
 * Checks that the ticks chosen for value, record and time axes can be read at the sizes tried. A
 * test describes the axis as a TickRoom, which holds its length and measures a label along it,
 * asks for the ticks of a range and passes both to expectReadable, the rules the three kinds
 * share. Then it checks what is particular to its kind, such as whole record numbers or round
 * local times. Mostly properties are tested rather than exact positions, which leaves the choice
 * of step free. The time tests set a time zone before they ask for ticks.
 */
#include "plot/AxisTicks.h"

#include "TimeZoneScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Fixed sizes in pixels stand in for font measurements, so the results do not depend on the fonts
// installed.
constexpr double FontHeight = 15;
constexpr double CharWidth = 7;

// A lane's vertical axis as the plot gives it: labels as tall as the font, reaching half their
// height past the lane's ends.
TickRoom laneRoom(double height) {
    // A label centred on the lane's very end, at 0, reaches to -7.5, which is just what FontHeight
    // / 2 allows. The size ignores the text, as each label is one line tall.
    return {height, FontHeight / 2, 2, [](const std::string&) { return FontHeight; }};
}

// The horizontal axis: labels as wide as their text.
TickRoom widthRoom(double width) {
    // A label of six characters takes 6 * 7 = 42 pixels, so longer numbers leave room for fewer
    // ticks.
    return {width, 10, 8, [](const std::string& label) { return CharWidth * label.size(); }};
}

// What every choice of ticks must hold: at least two inside the range, in order, their labels
// apart and all different.
void expectReadable(const std::vector<AxisTick>& ticks, double lo, double hi,
                    const TickRoom& room) {
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_LE(ticks.size(), static_cast<std::size_t>(MostTicks));
    std::set<std::string> labels;
    // Forgives the rounding of computed positions: 1e-8 for a range of 0 to 10.
    const double slack = (hi - lo) * 1e-9;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const AxisTick& t = ticks[i];
        EXPECT_GE(t.position, lo - slack) << t.label;
        EXPECT_LE(t.position, hi + slack) << t.label;
        // `position` is in the axis's own units, `at` in pixels along it. A label is centred on
        // `at`, so half of it lies on either side.
        EXPECT_GE(t.at - room.size(t.label) / 2, -room.beyond) << t.label;
        EXPECT_LE(t.at + room.size(t.label) / 2, room.length + room.beyond) << t.label;
        // insert reports false in `second` when the same text is there already.
        EXPECT_TRUE(labels.insert(t.label).second) << "twice: " << t.label;
        if (i > 0) {
            const AxisTick& before = ticks[i - 1];
            EXPECT_GT(t.position, before.position);
            // Two centred labels clear each other when their centres are half of both sizes apart:
            // for widths of 28 and 42 that is 35 pixels.
            EXPECT_GE(t.at - before.at, (room.size(t.label) + room.size(before.label)) / 2)
                << before.label << " overlaps " << t.label;
        }
    }
}

struct ValueRangeCase {
    const char* name;
    double min, max;
    bool automatic; // the lane's range is worked out from the values (else fixed to them)
};

// googletest finds this by its name and prints the case's name in messages instead of its raw
// bytes.
void PrintTo(const ValueRangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ValueTicksTest : public testing::TestWithParam<std::tuple<ValueRangeCase, int>> {};

TEST_P(ValueTicksTest, EveryLaneHeightGetsTwoOrMoreReadableLabelsThatSayTheirValue) {
    const auto& [c, height] = GetParam();
    const ValueSpan span = c.automatic ? automaticSpan(c.min, c.max) : ValueSpan{c.min, c.max};
    // Flat values such as 10 to 10 must have been widened by now, as the pixel check below divides
    // by the span.
    ASSERT_LT(span.lo, span.hi);
    if (c.automatic) {
        EXPECT_LE(span.lo, c.min);
        EXPECT_GE(span.hi, c.max);
    }
    const TickRoom room = laneRoom(height);
    const std::vector<AxisTick> ticks = valueTicks(span.lo, span.hi, room);
    expectReadable(ticks, span.lo, span.hi, room);
    for (const AxisTick& t : ticks) {
        // The label reads as its value, near enough to stand for it on the lane.
        char* end = nullptr;
        // strtod leaves `end` at the first character it could not read, so reaching the terminator
        // shows that the whole label is a number.
        const double read = std::strtod(t.label.c_str(), &end);
        EXPECT_EQ(*end, '\0') << t.label;
        // From -1e308 to 1e308 the difference overflows to infinity and gives no usable tolerance.
        // For 0 to 10 the tolerance is 0.5.
        if (std::isfinite(span.hi - span.lo)) {
            EXPECT_NEAR(read, t.position, (span.hi - span.lo) / 20) << t.label;
        }
        // Halving first keeps the widest range finite: 5e307 + 5e307 is 1e308. On a 60 pixel lane
        // from 0 to 10, the value 5 gives 2.5 / 5 * 60 = 30.
        const double halfSpan = span.hi / 2 - span.lo / 2; // the whole may overflow
        EXPECT_NEAR(t.at, (t.position / 2 - span.lo / 2) / halfSpan * height, 1e-6 * height);
    }
}

// Each range runs at each height. At 20 pixels two labels of 15 fit only because they may reach
// past the ends: 20 + 7.5 + 7.5 = 35 against the 30 they need.
INSTANTIATE_TEST_SUITE_P(
    RangesAndHeights, ValueTicksTest,
    testing::Combine(
        testing::Values(ValueRangeCase{"ZeroToTen", 0, 10, false},
                        ValueRangeCase{"MeasuredValues", 1234.567, 1291.02, true},
                        ValueRangeCase{"FlatValues", 10, 10, true},
                        ValueRangeCase{"FlatZero", 0, 0, true},
                        ValueRangeCase{"FlatNegative", -3.5, -3.5, true},
                        ValueRangeCase{"TinyRangeOfLargeValues", 1000.0001, 1000.0002, true},
                        ValueRangeCase{"TinyValues", 1e-9, 3e-9, true},
                        ValueRangeCase{"HugeValues", 1e30, 3e30, true},
                        ValueRangeCase{"FlatAtTheLargestFloat", 3.4e38, 3.4e38, true},
                        ValueRangeCase{"AcrossTheFloatRange", -3.4e38, 3.4e38, true},
                        ValueRangeCase{"Negative", -250, -20, true},
                        ValueRangeCase{"AcrossZero", -0.37, 0.41, true},
                        ValueRangeCase{"FixedBetweenRoundValues", 0.13, 0.97, false},
                        ValueRangeCase{"FixedToTheDoublesExtremes", -1e308, 1e308, false}),
        testing::Values(20, 34, 60, 140, 400)),
    [](const testing::TestParamInfo<std::tuple<ValueRangeCase, int>>& p) {
        return std::string(std::get<0>(p.param).name) + "_" + std::to_string(std::get<1>(p.param)) +
               "px";
    });

// A chooser that gave two ticks to every lane would pass expectReadable; the strict comparison
// here rules that out.
TEST(ValueTicks, ATallLaneGetsMoreLabelsThanAShortOne) {
    const std::size_t shortLane = valueTicks(0, 100, laneRoom(60)).size();
    const std::size_t tallLane = valueTicks(0, 100, laneRoom(400)).size();
    EXPECT_GE(shortLane, 2u);
    EXPECT_GE(tallLane, 3u);
    EXPECT_GT(tallLane, shortLane);
}

struct LabelCase {
    const char* name;
    std::vector<double> values;
    double step;
    std::vector<std::string> labels;
};

void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << c.name;
}

class NumberLabelsTest : public testing::TestWithParam<LabelCase> {};

// The step normally settles the number of decimals, but neighbours must differ as well. With a
// step of 0.01, 0.1234 and 0.1236 would both read 0.12, so a third decimal is expected. A tiny
// negative such as -1e-17 must round to "0.0", without a minus sign.
TEST_P(NumberLabelsTest, LabelsCarryTheDigitsThatTellNeighboursApart) {
    EXPECT_EQ(numberLabels(GetParam().values, GetParam().step), GetParam().labels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberLabelsTest,
    testing::Values(
        LabelCase{"WholeSteps", {-20, 0, 20, 40}, 20, {"-20", "0", "20", "40"}},
        LabelCase{"TenthsCarryOneDecimal", {0.2, 0.4, 0.6}, 0.2, {"0.2", "0.4", "0.6"}},
        LabelCase{"ThousandthsCarryThree", {12.344, 12.346}, 0.002, {"12.344", "12.346"}},
        LabelCase{"ZeroIsNeverNegative", {-0.1, -1e-17, 0.1}, 0.1, {"-0.1", "0.0", "0.1"}},
        LabelCase{"LargeValuesTakeAnExponent", {1e30, 2e30}, 1e30, {"1e+30", "2e+30"}},
        LabelCase{
            "CloseLargeValuesKeepTheirDifference", {1.2e30, 1.4e30}, 2e29, {"1.2e+30", "1.4e+30"}},
        LabelCase{"TinyValuesTakeAnExponent", {2e-9, 4e-9}, 2e-9, {"2e-09", "4e-09"}},
        LabelCase{"ValuesCloserThanTheStepSaysGetMoreDigits",
                  {0.1234, 0.1236},
                  0.01,
                  {"0.123", "0.124"}}),
    [](const testing::TestParamInfo<LabelCase>& p) { return std::string(p.param.name); });

struct RecordRangeCase {
    const char* name;
    double lo, hi;
};

void PrintTo(const RecordRangeCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordTicksTest : public testing::TestWithParam<std::tuple<RecordRangeCase, int>> {};

TEST_P(RecordTicksTest, RecordNumbersAreWholeAndReadable) {
    const auto& [c, width] = GetParam();
    const TickRoom room = widthRoom(width);
    const std::vector<AxisTick> ticks = recordTicks(c.lo, c.hi, room);
    expectReadable(ticks, c.lo, c.hi, room);
    // The cast cuts off the fraction, so position 0.5 must read "1" and 1.5 must read "2".
    for (const AxisTick& t : ticks)
        EXPECT_EQ(t.label, std::to_string(static_cast<long long>(t.position + 0.5)));
}

INSTANTIATE_TEST_SUITE_P(
    RangesAndWidths, RecordTicksTest,
    testing::Combine(testing::Values(RecordRangeCase{"TwoRecords", 0, 2},
                                     RecordRangeCase{"ZoomedToFour", 12345.3, 12349.3},
                                     RecordRangeCase{"AThousand", 0, 1000},
                                     RecordRangeCase{"TenMillion", 0, 1e7},
                                     RecordRangeCase{"AWindowIntoMillions", 3'456'789, 3'459'001}),
                     testing::Values(200, 300, 640, 1600)),
    [](const testing::TestParamInfo<std::tuple<RecordRangeCase, int>>& p) {
        return std::string(std::get<0>(p.param).name) + "_" + std::to_string(std::get<1>(p.param)) +
               "px";
    });

// expectReadable asks for two ticks or more, so this one-tick range is checked by itself.
TEST(RecordTicks, ASingleRecordHasItsOwnNumberOnly) {
    const std::vector<AxisTick> ticks = recordTicks(0, 1, widthRoom(600));
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].label, "1");
}

struct TimeRangeCase {
    const char* name;
    double span;                    // ms from 2027-01-15 23:58:00.250 local time
    const char* everyLabelEndsWith; // what a round tick of that span ends in; "" for any
};

void PrintTo(const TimeRangeCase& c, std::ostream* os) {
    *os << c.name;
}

class TimeTicksTest : public testing::TestWithParam<std::tuple<TimeRangeCase, int>> {};

TEST_P(TimeTicksTest, TimesAreLabelledAtRoundLocalTimesWithoutOverlap) {
    const auto& [c, width] = GetParam();
    // Needed before timeTicks, whose labels are in local time. In this POSIX notation CET-1 lies
    // one hour ahead of UTC, and summer time runs from the last Sunday of March to that of
    // October, so the range of a year crosses both changes.
    const TimeZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const double lo = 1'800'053'880'250; // 2027-01-15 23:58:00.250 in that zone
    const TickRoom room = widthRoom(width);
    const std::vector<AxisTick> ticks = timeTicks(lo, lo + c.span, room);
    expectReadable(ticks, lo, lo + c.span, room);
    const std::string end = c.everyLabelEndsWith;
    // Compares the tail of each label; min keeps the start from wrapping below zero when a label
    // is shorter than the ending.
    for (const AxisTick& t : ticks)
        EXPECT_EQ(t.label.substr(t.label.size() - std::min(end.size(), t.label.size())), end)
            << t.label;
}

INSTANTIATE_TEST_SUITE_P(
    RangesAndWidths, TimeTicksTest,
    testing::Combine(testing::Values(TimeRangeCase{"ZoomedToTwentyMs", 20, ""},
                                     TimeRangeCase{"FiveSeconds", 5e3, ""},
                                     TimeRangeCase{"HalfAnHour", 1800e3, ""},
                                     TimeRangeCase{"TenHoursOnWholeHours", 10 * 3600e3, "00"},
                                     TimeRangeCase{"NineDays", 9 * 86400e3, ""},
                                     TimeRangeCase{"AYear", 365 * 86400e3, ""}),
                     testing::Values(200, 300, 640, 1600)),
    [](const testing::TestParamInfo<std::tuple<TimeRangeCase, int>>& p) {
        return std::string(std::get<0>(p.param).name) + "_" + std::to_string(std::get<1>(p.param)) +
               "px";
    });

TEST(TimeTicks, DaysStartAtLocalMidnight) {
    const TimeZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const double lo = 1'800'053'880'250;  // 2027-01-15 23:58:00.250
    // From 23:58:00.250 it is 1 min 59.750 s to midnight, that is 119750 ms.
    const double midnight = lo + 119'750; // 2027-01-16 00:00 local, 23:00 UTC
    const std::vector<AxisTick> ticks = timeTicks(lo, lo + 4 * 86400e3, widthRoom(1600));
    ASSERT_GE(ticks.size(), 2u);
    for (const AxisTick& t : ticks) {
        // No clock change falls in these January days, so each midnight is a whole number of 24
        // hour days from this one. Whole milliseconds of this size are exact in a double, so the
        // remainder can be compared with 0.
        EXPECT_EQ(std::fmod(t.position - midnight, 86400e3), 0) << t.label;
        EXPECT_EQ(t.label.substr(0, 8), "2027-01-");
    }
}

} // namespace

namespace {

// The first pair are neighbouring doubles with nothing between them, so two distinct ticks cannot
// be demanded and only an upper bound is set. A loop that never moved on would show as a hang.
TEST(ValueTicks, ARangeNarrowerThanItsNumbersCanTellApartEndsWithFewTicks) {
    // Steps far below the values' precision: counting the candidates in doubles never moved on.
    for (const auto& [lo, hi] : {std::pair{1.0, 1.0000000000000002}, std::pair{1e6, 1e6 + 1e-7}})
        EXPECT_LE(valueTicks(lo, hi, laneRoom(400)).size(), 16u) << lo << ".." << hi;
}

} // namespace
