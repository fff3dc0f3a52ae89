/*
 * Checks how records map to the pixel columns of a plot, and how a pointer position maps back to a
 * record. A view gives a range and a width in pixels; columnBounds turns it into record indexes,
 * and pickRecord takes those bounds together with a summary that has caught up with the store.
 * Further tests cover the choice between record numbers and arrival times, and which value ranges
 * a lane takes.
 */
#include "plot/PlotAxis.h"
#include "filter/StoreRecordSource.h"
#include "plot/ValueSummary.h"
#include "store/RecordStore.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace {

std::string lineWith(int value) {
    return "06/10/31/07, " + std::to_string(value) + ", 1, 2";
}

// Records with these arrival times (ms) and a flat first value, but for spikes.
struct Records {
    // A spike is a pair: with 4242, record 4242 reads 500 and record 4243 reads -500, so the top
    // and the bottom of one column have different records to pick.
    explicit Records(const std::vector<std::int64_t>& times, std::size_t spike = SIZE_MAX) {
        for (std::size_t i = 0; i < times.size(); ++i)
            store.append(lineWith(i == spike ? 500 : i == spike + 1 ? -500 : 10), times[i]);
        summary.catchUp();
    }
    // The order matters: members are built from top to bottom, and source is made from store and
    // summary from source.
    RecordStore store;
    StoreRecordSource source{store};
    ValueSummary summary{source};
};

std::vector<std::int64_t> untimed(std::size_t n) {
    return std::vector<std::int64_t>(n, 0);
}

TEST(PlotAxis, RecordsWithoutTimesUseRecordNumbers) {
    Records r(untimed(3));
    EXPECT_EQ(axisKindFor(r.source, 3), AxisKind::RecordNumber);
    Records timed({1000, 2000});
    EXPECT_EQ(axisKindFor(timed.source, 2), AxisKind::ArrivalTime);
}

struct PickCase {
    const char* name;
    std::vector<std::int64_t> times;
    AxisView view;
    double x;
    bool nearTop;
    std::optional<std::size_t> picked;
    std::size_t spike = SIZE_MAX;
};

class PickTest : public testing::TestWithParam<PickCase> {};

TEST_P(PickTest, ThePointerPicksTheRecordUnderIt) {
    const PickCase& c = GetParam();
    Records r(c.times, c.spike);
    const auto bounds = columnBounds(r.source, r.store.count(), c.view);
    EXPECT_EQ(pickRecord(r.summary, c.view, bounds, c.x, 0, c.nearTop), c.picked);
}

std::vector<std::int64_t> everySecond(std::size_t n, std::int64_t from = 1'000'000) {
    std::vector<std::int64_t> t(n);
    for (std::size_t i = 0; i < n; ++i)
        t[i] = from + 1000 * static_cast<std::int64_t>(i);
    return t;
}

// Zoomed in, 4 records over 400 pixels are 100 pixels each, so x 150 lies in record 3. Zoomed out,
// 10'000 records over 100 pixels put 4200 to 4299 in column 42, with 4242 the highest and 4243 the
// lowest; column 10 starts at record 1000. On the time axis a pixel is 10 ms and the records stand
// at 0, 100, 200, 300 and 400: x 203 is 3 pixels from record 2, while x 150 is 50 from its
// neighbours, out of reach.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickTest,
    testing::Values(PickCase{"ZoomedInARecordOwnsItsWholeSpan",
                             untimed(10),
                             {AxisKind::RecordNumber, 2, 6, 400},
                             150,
                             true,
                             3},
                    PickCase{"ZoomedOutTheTopPicksTheColumnsSpike",
                             untimed(10'000),
                             {AxisKind::RecordNumber, 0, 10'000, 100},
                             42.5,
                             true,
                             4242,
                             4242},
                    PickCase{"ZoomedOutTheBottomPicksTheColumnsDip",
                             untimed(10'000),
                             {AxisKind::RecordNumber, 0, 10'000, 100},
                             42.5,
                             false,
                             4243,
                             4242},
                    PickCase{"AFlatColumnPicksItsFirstRecord",
                             untimed(10'000),
                             {AxisKind::RecordNumber, 0, 10'000, 100},
                             10,
                             true,
                             1000},
                    PickCase{"PastTheLastRecordPicksNothing",
                             untimed(10),
                             {AxisKind::RecordNumber, 0, 20, 20},
                             15,
                             true,
                             std::nullopt},
                    PickCase{"ATimeAxisPicksTheNearestRecordInReach",
                             everySecond(5),
                             {AxisKind::ArrivalTime, 1'000'000, 1'005'000, 500},
                             203,
                             true,
                             2},
                    PickCase{"ATimeAxisPicksNothingInAPause",
                             everySecond(5),
                             {AxisKind::ArrivalTime, 1'000'000, 1'005'000, 500},
                             150,
                             true,
                             std::nullopt}),
    [](const testing::TestParamInfo<PickCase>& row) { return std::string(row.param.name); });

struct TimeCase {
    const char* name;
    std::vector<std::int64_t> times;
    int width;
    // Records each column draws; none given: only that each is somewhere, in order.
    std::vector<std::size_t> perColumn;
};

class TimeAxisTest : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeAxisTest, EveryRecordIsInOneColumnInRecordOrder) {
    const TimeCase& c = GetParam();
    Records r(c.times);
    const Extent e = extentOf(r.source, AxisKind::ArrivalTime, c.times.size());
    const AxisView view{AxisKind::ArrivalTime, e.lo, e.hi, c.width};
    const auto bounds = columnBounds(r.source, c.times.size(), view);
    std::vector<std::size_t> perColumn;
    for (int col = 0; col < c.width; ++col) {
        // An ASSERT, as the bounds are unsigned: a falling pair would make the difference below
        // wrap to a huge count.
        ASSERT_LE(bounds[col], bounds[col + 1]);
        perColumn.push_back(bounds[col + 1] - bounds[col]);
    }
    if (!c.perColumn.empty()) {
        EXPECT_EQ(perColumn, c.perColumn);
    }
    // Bounds that never fall, start at 0 and end at the record count leave no record out and put
    // none in two columns.
    EXPECT_EQ(bounds.front(), 0u);
    EXPECT_EQ(bounds.back(), c.times.size());
}

// In the pause row, 1000 to 1798 over 4 columns is about 200 ms a column, so the first three
// records share column 0 and the last lands in column 3. In the last row the times fall from 1400
// to 1100 and from 1600 to 0, so just the order of the bounds and their two ends are checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeAxisTest,
    testing::Values(
        TimeCase{"EvenTimesSpreadEvenly", {0 + 1000, 1100, 1200, 1300}, 4, {1, 1, 1, 1}},
        TimeCase{"APauseLeavesEmptyColumns", {1000, 1001, 1002, 1798}, 4, {3, 0, 0, 1}},
        TimeCase{"AClockSetBackStillPlacesEveryRecord",
                 {1000, 1200, 1400, 1100, 1150, 1600, 0, 1700},
                 4,
                 {}}),
    [](const testing::TestParamInfo<TimeCase>& row) { return std::string(row.param.name); });

} // namespace

namespace {

TEST(LaneRange, OnlyFiniteOrderedRangesWideEnoughForTicksAreTaken) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double low, high;
        bool taken;
    };
    // Width is judged against the size of the numbers: 0.01 at a million is taken, 1e-7 there is
    // not, though its two ends are still different doubles. NaN compares false with anything, so a
    // plain test for high <= low would let it through.
    for (const Row& r :
         {Row{0, 10, true}, Row{-2.5, 40, true}, Row{1e6, 1e6 + 0.01, true}, Row{10, 0, false},
          Row{5, 5, false}, Row{-inf, inf, false}, Row{0, inf, false}, Row{nan, 1, false},
          Row{1, 1.0000000000000002, false}, Row{1e6, 1e6 + 1e-7, false}})
        EXPECT_EQ(laneRangeFrom(r.low, r.high).has_value(), r.taken) << r.low << ".." << r.high;
}

} // namespace
