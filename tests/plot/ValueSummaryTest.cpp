/*
 * Checks the min and max that ValueSummary gives for runs of records against the same figures read
 * line by line from the store. The fixture appends a case's lines and lets the summary catch up;
 * one case then queries it and adds more lines before the test body starts. The tests ask for the
 * whole run, for runs with awkward or random edges, for the columns of a plot, and for the record
 * that holds an extreme. Two more check that clear drops old values and that memory stays small.
 */
#include "plot/ValueSummary.h"
#include "filter/StoreRecordSource.h"
#include "plot/PlotAxis.h"
#include "store/RecordStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace {

// A record's three fields as text: "" or letters make gaps.
using Fields = std::array<std::string, ValueCount>;

std::string lineOf(const Fields& f) {
    return "06/10/31/07, " + f[0] + ", " + f[1] + ", " + f[2];
}

struct DecimationCase {
    const char* name;
    std::size_t records;
    std::function<Fields(std::size_t)> fields;
    // The min and max of each value over all records; NaN: only gaps.
    std::array<std::array<float, 2>, ValueCount> whole;
    // Records appended after the summary was first queried, as new records arrive while
    // the plot looks at the newest ones.
    std::size_t addedLater = 0;
};

// NaN is equal to nothing, itself included, so the test asks std::isnan instead of comparing.
constexpr float None = std::numeric_limits<float>::quiet_NaN();

Fields flat(std::size_t) {
    return {"1.5", "20", "-3"};
}

class DecimationTest : public testing::TestWithParam<DecimationCase> {
  protected:
    void SetUp() override {
        const DecimationCase& c = GetParam();
        for (std::size_t i = 0; i < c.records; ++i)
            store.append(lineOf(c.fields(i)));
        summary.catchUp();
        // The query covers the last 40 records, 960 to 999 of 1'000, before 300 more arrive;
        // anything kept from it must not hide the new ones. With 40 records or fewer it starts at
        // 0, as the unsigned subtraction would wrap.
        if (c.addedLater > 0) {
            (void)summary.minMax(c.records > 40 ? c.records - 40 : 0, c.records);
            for (std::size_t i = c.records; i < c.records + c.addedLater; ++i)
                store.append(lineOf(c.fields(i)));
            summary.catchUp();
        }
    }
    // Straight from the lines.
    LineRanges expected(std::size_t from, std::size_t to) const {
        // Gaps add nothing, so a value that has none but gaps keeps an empty range, and the
        // summary must report it as empty too.
        LineRanges r;
        for (std::size_t i = from; i < to; ++i) {
            const LineValues values = readLineValues(store.shortLine(i));
            for (std::size_t v = 0; v < ValueCount; ++v)
                r[v].add(values[v]);
        }
        return r;
    }
    // Floats are compared exactly: both sides come from the same lines, and a min or max needs no
    // arithmetic.
    static void expectSame(const LineRanges& got, const LineRanges& want, std::size_t from,
                           std::size_t to) {
        for (std::size_t v = 0; v < ValueCount; ++v) {
            EXPECT_EQ(got[v].empty(), want[v].empty())
                << "value " << v << " [" << from << ", " << to << ")";
            if (want[v].empty()) continue;
            EXPECT_EQ(got[v].min, want[v].min)
                << "value " << v << " [" << from << ", " << to << ")";
            EXPECT_EQ(got[v].max, want[v].max)
                << "value " << v << " [" << from << ", " << to << ")";
        }
    }
    std::size_t total() const { return store.count(); }

    RecordStore store;
    StoreRecordSource source{store};
    ValueSummary summary{source};
};

TEST_P(DecimationTest, TheWholeRunGivesEveryValuesMinAndMax) {
    ASSERT_EQ(summary.count(), total());
    const LineRanges got = summary.minMax(0, total());
    for (std::size_t v = 0; v < ValueCount; ++v) {
        const auto& [min, max] = GetParam().whole[v];
        if (std::isnan(min)) {
            EXPECT_TRUE(got[v].empty()) << "value " << v;
        } else {
            EXPECT_EQ(got[v].min, min) << "value " << v;
            EXPECT_EQ(got[v].max, max) << "value " << v;
        }
    }
}

TEST_P(DecimationTest, AnyRunOfRecordsMatchesItsLines) {
    // Edges on, just before and just after 32, 256 and 2'048 give runs that cut a group of records
    // or end right on one. 32 is the block size the memory case below counts with, and the other
    // two are 8 and 64 times that. With one record just the run from 0 to 1 is left.
    std::vector<std::size_t> edges = {0, 1, 31, 32, 33, 255, 256, 257, 2047, 2048, 2049};
    for (std::size_t e : {total() - 1, total(), total() / 2, total() / 3})
        edges.push_back(e);
    for (std::size_t a : edges)
        for (std::size_t b : edges)
            if (a < b && b <= total()) expectSame(summary.minMax(a, b), expected(a, b), a, b);
    // The fixed seed draws the same runs each time, so a failure can be repeated.
    std::mt19937 random(7);
    for (int n = 0; n < 200; ++n) {
        // The + 1 lets an end be total() itself. a may equal b, and the empty run must then give
        // empty ranges.
        std::size_t a = random() % (total() + 1), b = random() % (total() + 1);
        if (a > b) std::swap(a, b);
        expectSame(summary.minMax(a, b), expected(a, b), a, b);
    }
}

TEST_P(DecimationTest, EveryPixelColumnShowsTheMinAndMaxOfItsRecords) {
    for (int width : {1, 7, 640, 1920}) {
        const AxisView view{AxisKind::RecordNumber, 0, static_cast<double>(total()), width};
        auto bounds = columnBounds(source, total(), view);
        // The alignment is worked out from a first set of bounds, so the columns are laid out
        // twice. The checks below use the second set alone.
        bounds = columnBounds(source, total(), view, boundsAlignment(summary, bounds));
        ASSERT_EQ(bounds.front(), 0u);
        ASSERT_EQ(bounds.back(), total()) << "every record is in a column";
        LineRanges joined;
        for (int c = 0; c < width; ++c) {
            // With more columns than records many runs are empty, 1'919 of 1'920 for one record,
            // and they must add nothing to joined.
            const LineRanges got = summary.minMax(bounds[c], bounds[c + 1]);
            expectSame(got, expected(bounds[c], bounds[c + 1]), bounds[c], bounds[c + 1]);
            for (std::size_t v = 0; v < ValueCount; ++v)
                joined[v].add(got[v]);
        }
        expectSame(joined, expected(0, total()), 0, total());
    }
}

TEST_P(DecimationTest, TheExtremeRecordHoldsTheExtremeValue) {
    for (std::size_t v = 0; v < ValueCount; ++v)
        for (bool largest : {false, true}) {
            const LineRanges whole = expected(0, total());
            const std::size_t r = summary.extremeRecord(static_cast<int>(v), 0, total(), largest);
            if (whole[v].empty()) {
                EXPECT_EQ(r, ValueSummary::npos);
                continue;
            }
            // Stops here on npos, which is no record to read below.
            ASSERT_LT(r, total());
            EXPECT_EQ(readLineValues(store.shortLine(r))[v], largest ? whole[v].max : whole[v].min);
            // With all values equal r has to be 0, since a later r would find the same value
            // before it. For r 0 there is nothing before, and the range is empty.
            const ValueRange before = expected(0, r)[v]; // the first record that does
            if (!before.empty()) {
                EXPECT_TRUE(largest ? before.max < whole[v].max : before.min > whole[v].min);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecimationTest,
    testing::Values(
        DecimationCase{"OneSpikeInAFlatLine",
                       100'000,
                       [](std::size_t i) {
                           Fields f = flat(i);
                           if (i == 61'234) f[0] = "50";
                           if (i == 777) f[2] = "-4000";
                           return f;
                       },
                       {{{1.5f, 50.f}, {20.f, 20.f}, {-4000.f, -3.f}}}},
        DecimationCase{"AllValuesEqual", 5'000, flat, {{{1.5f, 1.5f}, {20.f, 20.f}, {-3.f, -3.f}}}},
        DecimationCase{"GapsAreSkippedNeverZero",
                       20'000,
                       [](std::size_t i) {
                           Fields f = {std::to_string(1 + i % 7), "abc", "5"};
                           // 3 and 7 have no common factor, so all of 1 to 7 still turn up among
                           // the records that keep their value.
                           if (i % 3 == 0) f[0] = "";
                           // 300 gaps in a row from a multiple of 256, so 4096 to 4351 is a whole
                           // group without a value.
                           if (i >= 4096 && i < 4096 + 300) f[2] = "x";
                           return f;
                       },
                       {{{1.f, 7.f}, {None, None}, {5.f, 5.f}}}},
        DecimationCase{"OneRecord", 1, flat, {{{1.5f, 1.5f}, {20.f, 20.f}, {-3.f, -3.f}}}},
        DecimationCase{
            "NegativeAndHugeValues",
            3'000,
            [](std::size_t i) {
                // Record 0 reads -0, which compares equal to the expected 0.f.
                Fields f = {"-" + std::to_string(i), "1" + std::string(30, '0'), "0.5"};
                // About -1e40 is past the float range; the expected min is the lowest finite
                // float, not infinity.
                if (i == 1500) f[1] = "-" + std::string(40, '9');
                if (i == 2999) f[2] = "-0.0000001";
                return f;
            },
            {{{-2999.f, 0.f}, {-std::numeric_limits<float>::max(), 1e30f}, {-0.0000001f, 0.5f}}}},
        DecimationCase{"RecordsAddedWhileZoomedIn",
                       1'000,
                       [](std::size_t i) {
                           Fields f = flat(i);
                           // Record 1'010 is in the block from 992 to 1'023, which had 8 of its 32
                           // records when the fixture first queried it.
                           if (i == 1'010) f[1] = "99";
                           return f;
                       },
                       {{{1.5f, 1.5f}, {20.f, 99.f}, {-3.f, -3.f}}},
                       300}),
    [](const testing::TestParamInfo<DecimationCase>& row) { return std::string(row.param.name); });

TEST(ValueSummary, ClearForgetsTheRecordsAndTakesTheNewOnes) {
    RecordStore store;
    const StoreRecordSource source(store);
    ValueSummary summary(source);
    store.append(lineOf({"100", "1", "1"}));
    summary.catchUp();
    store.clear();
    // Both have to be cleared: the new line takes index 0 again, and a summary still holding the
    // old one would answer 100 instead of 2.
    summary.clear();
    store.append(lineOf({"2", "1", "1"}));
    summary.catchUp();
    EXPECT_EQ(summary.count(), 1u);
    EXPECT_EQ(summary.minMax(0, 1)[0].max, 2.f);
}

struct MemoryCase {
    const char* name;
    std::size_t records;
};

void PrintTo(const MemoryCase& c, std::ostream* os) {
    *os << c.name;
}

class SummaryMemoryTest : public testing::TestWithParam<MemoryCase> {};

TEST_P(SummaryMemoryTest, HoldsUnderAByteARecord) {
    RecordStore store;
    for (std::size_t i = 0; i < GetParam().records; ++i)
        store.append(lineOf(flat(i)));
    const StoreRecordSource source(store);
    ValueSummary summary(source);
    summary.catchUp();
    EXPECT_LT(static_cast<double>(summary.memoryBytes()),
              0.9 * static_cast<double>(GetParam().records));
}

// The second row is 1'048'608 records, or 32'769 blocks of 32. At 0.9 bytes a record the limit is
// about 943'700 bytes there and 900'000 for the million.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryMemoryTest,
    testing::Values(MemoryCase{"AMillionRecords", 1'000'000},
                    // A level of 2^15 + 1 blocks: a vector of them would hold 2^16.
                    MemoryCase{"JustPastADoublingOfTheBlocks", 32 * 32'768 + 32}),
    [](const testing::TestParamInfo<MemoryCase>& row) { return std::string(row.param.name); });

} // namespace
