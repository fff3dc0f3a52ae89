/*
 * Checks streaming statistics against figures worked out independently. The value tests feed
 * numbers to ValueStats, whole and split in two, and compare the result with twoPasses. The record
 * tests check counts, pace and the exact text table. The scan tests run StatsScan in interrupted
 * steps over generated lines, then work out the expected figures from the record numbers alone.
 * Value and scan tests both end in expectStats, so a change to its tolerances affects both.
 */
#include "filter/FilterIndex.h"
#include "stats/RecordStats.h"
#include "stats/StatsScan.h"
#include "stats/ValueStats.h"

#include "GeneratedRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using generated::Lines;
using generated::T0;

// Stands both for an input that is not a number and for a figure that does not exist. It compares
// unequal even to itself, so it has to be tested with std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Worked out the plain way, two passes in long double, to hold the streaming figures against.
struct Expected {
    std::uint64_t numbers = 0;
    std::uint64_t notNumbers = 0;
    // These stay NaN when there are too few numbers: min, max and mean need one, sd needs two.
    double min = NaN;
    double max = NaN;
    double mean = NaN;
    double sd = NaN;
};

// The first pass counts, finds the extremes and sums; the second adds up squared distances from
// the finished mean. For 1200 and 1300 the mean is 1250, the squares add up to 5000, and sd is the
// root of 5000 / 1, about 70.71.
Expected twoPasses(const std::vector<double>& values) {
    Expected e;
    long double sum = 0;
    for (double x : values) {
        if (std::isnan(x)) {
            ++e.notNumbers;
            continue;
        }
        // The count lets the first number in: a comparison with the initial NaN is false, so
        // without it min and max would stay NaN.
        if (e.numbers == 0 || x < e.min) e.min = x;
        if (e.numbers == 0 || x > e.max) e.max = x;
        ++e.numbers;
        sum += x;
    }
    if (e.numbers == 0) return e;
    const long double mean = sum / static_cast<long double>(e.numbers);
    e.mean = static_cast<double>(mean);
    // With one number the divisor below would be zero, so sd stays NaN.
    if (e.numbers < 2) return e;
    long double squares = 0;
    for (double x : values)
        if (!std::isnan(x)) squares += (x - mean) * (x - mean);
    e.sd = static_cast<double>(std::sqrt(squares / static_cast<long double>(e.numbers - 1)));
    return e;
}

// The tolerance is relative above 1 and absolute below it: with 1e-12, a mean of 1e9 + 10 may be
// off by about 0.001, a mean of 0 by 1e-12. An expected NaN needs its own branch, because
// EXPECT_NEAR fails on NaN.
void expectNear(double got, double expected, double relative, const std::string& what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got)) << what << " = " << got;
        return;
    }
    EXPECT_NEAR(got, expected, relative * std::max(1.0, std::fabs(expected))) << what;
}

void expectStats(const ValueStats& got, const Expected& e, const std::string& what) {
    EXPECT_EQ(got.numbers, e.numbers) << what;
    EXPECT_EQ(got.notNumbers, e.notNumbers) << what;
    if (e.numbers > 0) {
        // Compared exactly, because the extremes are input values and involve no arithmetic that
        // could round.
        EXPECT_EQ(got.min, e.min) << what;
        EXPECT_EQ(got.max, e.max) << what;
    }
    // The mean of a ValueStats without numbers is not looked at, so it may hold anything, while
    // standardDeviation() itself has to return NaN below two numbers.
    expectNear(e.numbers > 0 ? got.mean : NaN, e.mean, 1e-12, what + " mean");
    expectNear(got.standardDeviation(), e.sd, 1e-9, what + " standard deviation");
}

struct ValuesCase {
    const char* name;
    std::vector<double> values;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name and not
// raw bytes.
std::ostream& operator<<(std::ostream& os, const ValuesCase& c) {
    return os << c.name;
}

class Values : public testing::TestWithParam<ValuesCase> {};

TEST_P(Values, OnePassGivesWhatTwoPassesDo) {
    const ValuesCase& c = GetParam();
    ValueStats s;
    for (double x : c.values)
        s.add(x);
    expectStats(s, twoPasses(c.values), "one pass");
}

TEST_P(Values, EverySplitInTwoPutTogetherGivesTheSame) {
    const ValuesCase& c = GetParam();
    const Expected e = twoPasses(c.values);
    // Runs up to and including the size, so that the first or the second part is empty at the
    // ends. Four values give five splits; no values give one, which merges two empty parts.
    for (std::size_t split = 0; split <= c.values.size(); ++split) {
        ValueStats first, second;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            (i < split ? first : second).add(c.values[i]);
        first.merge(second);
        expectStats(first, e, "split at " + std::to_string(split));
    }
}

// Each value is computed from its index, so rounding does not pile up from step to step.
// ramp(-500, 1001, 1) runs from -500 to 500.
std::vector<double> ramp(double offset, int count, double step) {
    std::vector<double> v;
    for (int i = 0; i < count; ++i)
        v.push_back(offset + step * i);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Sets, Values,
    testing::Values(ValuesCase{"None", {}}, ValuesCase{"OnlyNotNumbers", {NaN, NaN}},
                    ValuesCase{"OneNumberHasNoSpread", {1234.567}},
                    ValuesCase{"TwoNumbers", {1200, 1300}},
                    ValuesCase{"NotNumbersAmongThem", {NaN, 12.3456, NaN, 0, -5.5, NaN, 45.3015}},
                    ValuesCase{"AllTheSame", {45.3015, 45.3015, 45.3015, 45.3015}},
                    // A sum of squares would lose the spread to the offset here.
                    ValuesCase{"SmallSpreadFarFromZero", {1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16}},
                    ValuesCase{"ARampOfAThousand", ramp(9999.999, 1000, -0.001)},
                    ValuesCase{"NegativeAndPositive", ramp(-500, 1001, 1)}),
    [](const testing::TestParamInfo<ValuesCase>& p) { return std::string(p.param.name); });

TEST(RecordStats, CountsTimesAndPace) {
    RecordStats s;
    EXPECT_TRUE(std::isnan(s.perMinute()));
    s.add("06/10/31/07, 1, 2, 3", 0); // time not known
    s.add("06/10/31/07, 1, 2, 3", T0);
    s.add("06/10/31/07, 1, 2, 3", T0 + 1000);
    s.add("06/10/31/07, 1, 2, 3", 0);
    s.add("06/10/31/07, 1, 2, 3", T0 + 4000);
    EXPECT_EQ(s.count(), 5u);
    // The records with time 0 count as records but not as timed ones, and must not move the first
    // or last time.
    EXPECT_EQ(s.timedCount(), 3u);
    EXPECT_EQ(s.firstTime(), T0);
    EXPECT_EQ(s.lastTime(), T0 + 4000);
    EXPECT_DOUBLE_EQ(s.perMinute(), 2 * 60000.0 / 4000); // two steps in four seconds
}

TEST(RecordStats, TheTextReadsAsATable) {
    RecordStats s;
    s.add("06/10/31/07, 1234.567, 12.3456, 45.3015", T0 + 123);
    s.add("06/10/31/08, 1200.000, x, 45.3015", T0 + 30123);
    s.add("06/10/31/09, 1300, -0.0001, 45.3015", T0 + 60123);
    // Figures show up to seven significant digits: 3734.567 / 3 appears as 1244.856. The x in the
    // second record adds to v2's "Not numbers" and stays out of its mean, (12.3456 - 0.0001) / 2.
    EXPECT_EQ(s.text(), "Records\t3\n"
                        "First\t2026-12-16T09:00:00.123Z\n"
                        "Last\t2026-12-16T09:01:00.123Z\n"
                        "Per minute\t2\n"
                        "\n"
                        "Value\tNumbers\tNot numbers\tMin\tMax\tMean\tStd dev\n"
                        "v1\t3\t0\t1200\t1300\t1244.856\t50.78772\n"
                        "v2\t2\t1\t-0.0001\t12.3456\t6.17275\t8.729728\n"
                        "v3\t3\t0\t45.3015\t45.3015\t45.3015\t0\n");
}

TEST(RecordStats, NothingToSayIsSaid) {
    RecordStats s;
    s.add("no values here", 0);
    // A line without values is still a record, and it adds one "not number" to each of the three
    // values.
    EXPECT_EQ(s.text(), "Records\t1\nFirst\tnot known\nLast\tnot known\nPer minute\t-\n\n"
                        "Value\tNumbers\tNot numbers\tMin\tMax\tMean\tStd dev\n"
                        "v1\t0\t1\t-\t-\t-\t-\nv2\t0\t1\t-\t-\t-\t-\nv3\t0\t1\t-\t-\t-\t-\n");
}

// The records the generated lines hold, worked out from their numbers alone.
std::vector<double> generatedValues(int v, const std::vector<std::size_t>& records) {
    // Record 4321 gives 321 for v1, 2 for v2 and 4 for v3; the divisions are on integers, before
    // the cast.
    std::vector<double> values;
    for (std::size_t i : records)
        values.push_back(static_cast<double>(v == 0 ? i % 1000 : v == 1 ? i % 7 : i / 1000));
    return values;
}

// The records must be in ascending order, since the first and last are taken for the first and
// last time. A failed ASSERT leaves only this helper, not the calling test.
void expectRecords(const RecordStats& s, const std::vector<std::size_t>& records) {
    ASSERT_EQ(s.count(), records.size());
    if (!records.empty()) {
        EXPECT_EQ(s.firstTime(), generated::timeOf(records.front()));
        EXPECT_EQ(s.lastTime(), generated::timeOf(records.back()));
    }
    for (int v = 0; v < RecordValueCount; ++v)
        expectStats(s.value(v), twoPasses(generatedValues(v, records)),
                    "v" + std::to_string(v + 1));
}

struct ScanCase {
    const char* name;
    std::string filter; // empty: a range of records
    std::size_t records;
    // Included in the range, while end is not.
    std::size_t first;
    std::size_t end;   // of records, or of the filter's rows
    std::size_t batch; // appended between steps; 0: all there before the first
};

std::ostream& operator<<(std::ostream& os, const ScanCase& c) {
    return os << c.name;
}

class Scan : public testing::TestWithParam<ScanCase> {};

TEST_P(Scan, InStepsGivesTheStatisticsOfTheRange) {
    const ScanCase& c = GetParam();
    Lines lines;
    FilterIndex index(lines);
    if (!c.filter.empty()) {
        FilterError error;
        index.setFilter(RecordFilter::compile(c.filter, {}, error).value());
    }
    // Built in place later, because the case decides the constructor: one takes record numbers,
    // the other rows of the index.
    std::optional<StatsScan> scan;
    if (c.filter.empty())
        scan.emplace(lines, c.first, c.end);
    else
        scan.emplace(lines, index, c.first, c.end);
    // The lines come after the scan was made on an empty source, so even here it has to notice
    // records that did not exist at its start.
    if (c.batch == 0) lines.grow(c.records);
    int steps = 0;
    int stops = 0;
    // Each round adds a batch, brings the index up to date and gives the scan one step. It goes on
    // until all the records are there and the scan has caught up with them.
    do {
        if (c.batch > 0) lines.grow(std::min(c.records, lines.count() + c.batch));
        // The index has to finish first, since a filtered scan reads its rows.
        while (!index.step([] { return false; })) {
        }
        // The counter lives across steps, so every third question is answered with a stop,
        // wherever it falls.
        scan->step([&stops] { return ++stops % 3 == 0; });
        // Turns a scan that never catches up into a failure instead of an endless loop.
        ASSERT_LT(++steps, 100000);
    } while (lines.count() < c.records || !scan->caughtUp());

    // An index without a filter is expected to show every record, so one calculation serves both
    // kinds of case.
    std::vector<std::size_t> shown;
    for (std::size_t row = 0; row < index.rowCount(); ++row)
        shown.push_back(index.recordAt(row));
    // Both ends are held to the rows there are: 50 to 500 of 100 records becomes 50 to 100, which
    // is 50 records.
    const std::size_t end = std::min(c.end, shown.size());
    const std::vector<std::size_t> records(shown.begin() +
                                               static_cast<long>(std::min(c.first, end)),
                                           shown.begin() + static_cast<long>(end));
    EXPECT_EQ(scan->taken(), records.size());
    expectRecords(scan->stats(), records);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, Scan,
    testing::Values(ScanCase{"EveryRecord", "", 20000, 0, StatsScan::ToTheEnd, 0},
                    ScanCase{"FollowingRecordsAsTheyCome", "", 20000, 0, StatsScan::ToTheEnd, 777},
                    ScanCase{"ASelection", "", 20000, 4321, 12345, 0},
                    ScanCase{"ASelectionWhileRecordsCome", "", 20000, 4321, 12345, 1000},
                    ScanCase{"AnEmptyRange", "", 100, 50, 50, 0},
                    ScanCase{"ARangePastTheEnd", "", 100, 50, 500, 0},
                    ScanCase{"WhatTheFilterShows", "v2 = 3", 20000, 0, StatsScan::ToTheEnd, 0},
                    ScanCase{"WhatTheFilterShowsAsItComes", "v1 < 100 or v3 = 7", 20000, 0,
                             StatsScan::ToTheEnd, 1500},
                    ScanCase{"RowsOfTheFilter", "v1 >= 990", 20000, 17, 123, 0}),
    [](const testing::TestParamInfo<ScanCase>& p) { return std::string(p.param.name); });

TEST(Scan, StartsOverWhenAskedAndAStepStopsBetweenBlocks) {
    Lines lines;
    lines.grow(5 * StatsScan::BlockRecords);
    StatsScan scan(lines, 0, StatsScan::ToTheEnd);
    // Even when told to stop at once, a step takes one whole block, so repeated steps always get
    // further.
    EXPECT_FALSE(scan.step([] { return true; }));
    EXPECT_EQ(scan.taken(), StatsScan::BlockRecords);
    scan.restart();
    EXPECT_EQ(scan.stats().count(), 0u);
    EXPECT_TRUE(scan.step([] { return false; }));
    EXPECT_EQ(scan.stats().count(), 5 * StatsScan::BlockRecords);
}

TEST(Scan, ARangeThatGrowsTakesTheRecordsUpToItsNewEndOnly) {
    Lines lines;
    lines.grow(3000);
    StatsScan scan(lines, 100, 1000);
    EXPECT_TRUE(scan.step([] { return false; }));
    scan.extendTo(500); // earlier: nothing changes
    scan.extendTo(2000);
    EXPECT_FALSE(scan.caughtUp());
    EXPECT_TRUE(scan.step([] { return false; }));
    std::vector<std::size_t> records;
    for (std::size_t i = 100; i < 2000; ++i)
        records.push_back(i);
    // Exactly 1900 records: the 900 of the first range and the 1000 added by the extension. The
    // last 1000 of the 3000 must stay out.
    expectRecords(scan.stats(), records);
}

} // namespace
