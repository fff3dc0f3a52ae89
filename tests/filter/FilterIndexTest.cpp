/*
 * Builds the list of records that a filter shows and checks it against lists worked out without
 * the filter. An index looks at its source in blocks, a step at a time, and maps rows to records
 * and back; a stop function given to step is asked whether to end early. The source may grow or
 * lose its records between steps, and the index has to follow. The last part checks RowList on its
 * own, which keeps ascending record numbers in pages at about four bytes a row.
 */
#include "filter/FilterIndex.h"
#include "filter/RecordSource.h"
#include "filter/RowList.h"
#include "filter/StoreRecordSource.h"
#include "recording/RecordTime.h"
#include "store/RecordStore.h"

#include "GeneratedRecords.h"
#include "TimeZoneScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using generated::lineOf;
using generated::Lines;
using generated::timeOf;

// An expression that does not compile fails the test but still returns a filter, the empty one,
// which shows every record.
RecordFilter filterOf(const std::string& expression) {
    FilterError error;
    std::optional<RecordFilter> filter = RecordFilter::compile(expression, {}, error);
    EXPECT_TRUE(filter.has_value()) << error.text();
    return filter.value_or(RecordFilter());
}

// These two are stop functions for step: with never it runs on until it has caught up, with always
// it returns after one block.
bool never() {
    return false;
}
bool always() {
    return true;
}

struct IndexCase {
    const char* name;
    std::string expression;
    std::size_t records;
    std::size_t batch;  // records appended between steps; 0: all before the first step
    bool stopEachBlock; // each step stops after one block
    std::function<bool(std::size_t)> shown; // worked out apart from the filter
};

std::ostream& operator<<(std::ostream& os, const IndexCase& c) {
    return os << c.name;
}

class Index : public testing::TestWithParam<IndexCase> {};

TEST_P(Index, ShowsTheMatchingRecordsAndMapsRowsAndRecordsBothWays) {
    const IndexCase& c = GetParam();
    const TimeZoneScope zone("UTC0");
    Lines lines;
    FilterIndex index(lines);
    index.setFilter(filterOf(c.expression));
    const std::function<bool()> stop = c.stopEachBlock ? std::function<bool()>(always) : never;
    std::size_t steps = 0;
    if (c.batch == 0) lines.grow(c.records);
    // With a batch the source grows between steps, so the index can catch up several times before
    // the last record is there. The loop has to wait for both.
    while (lines.count() < c.records || !index.caughtUp()) {
        if (c.batch > 0) lines.grow(std::min(c.records, lines.count() + c.batch));
        index.step(stop);
        ASSERT_LT(++steps, 100000u);
    }

    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < c.records; ++i)
        if (c.shown(i)) expected.push_back(i);
    ASSERT_EQ(index.rowCount(), expected.size());
    for (std::size_t row = 0; row < expected.size(); ++row)
        ASSERT_EQ(index.recordAt(row), expected[row]) << "row " << row;
    // Also asks for the record one past the end. lower_bound finds the first shown record at or
    // after the one asked for, and the row before upper_bound is the last at or before it. With
    // records 3 and 10 shown, record 5 has no row of its own, row 1 after it and row 0 before it.
    for (std::size_t record = 0; record <= c.records; ++record) {
        const auto after = std::lower_bound(expected.begin(), expected.end(), record);
        const auto before = std::upper_bound(expected.begin(), expected.end(), record);
        const std::optional<std::size_t> exact =
            after != expected.end() && *after == record
                ? std::optional<std::size_t>(static_cast<std::size_t>(after - expected.begin()))
                : std::nullopt;
        ASSERT_EQ(index.rowOf(record), exact) << "record " << record;
        ASSERT_EQ(index.rowAtOrAfter(record),
                  after == expected.end() ? std::nullopt
                                          : std::optional<std::size_t>(
                                                static_cast<std::size_t>(after - expected.begin())))
            << "record " << record;
        ASSERT_EQ(index.rowAtOrBefore(record),
                  before == expected.begin()
                      ? std::nullopt
                      : std::optional<std::size_t>(
                            static_cast<std::size_t>(before - expected.begin()) - 1))
            << "record " << record;
    }
    EXPECT_LE(index.memoryBytes(),
              4 * expected.size() + 4 * RowList::PageRows + 4096); // 4 bytes a row, a page ahead
}

// The functions on the right show how the generated values run: v1 is i % 1000 and v2 is i % 7.
// Records come ten a second from 09:00, so 09:01 starts at record 600, and as the whole minute
// 09:02 belongs to the range it ends before record 1800. Two terms side by side must both hold,
// which leaves only record 39,999 in OnlyTheLast.
INSTANTIATE_TEST_SUITE_P(
    Filters, Index,
    testing::Values(
        IndexCase{"WithoutAFilterEveryRecordForNothing", "", 5000, 0, true,
                  [](std::size_t) { return true; }},
        IndexCase{"AValueRange", "v1 in 100..199", 50000, 0, false,
                  [](std::size_t i) { return i % 1000 >= 100 && i % 1000 <= 199; }},
        IndexCase{"AValueRangeInStepsOfABlock", "v1 in 100..199", 50000, 0, true,
                  [](std::size_t i) { return i % 1000 >= 100 && i % 1000 <= 199; }},
        IndexCase{"FollowingRecordsAsTheyCome", "v2 = 3 or v1 < 10", 50000, 333, false,
                  [](std::size_t i) { return i % 7 == 3 || i % 1000 < 10; }},
        IndexCase{"FollowingInStepsOfABlock", "v2 = 3 or v1 < 10", 20000, 2500, true,
                  [](std::size_t i) { return i % 7 == 3 || i % 1000 < 10; }},
        IndexCase{"NoneShown", "v1 > 5000", 20000, 0, true, [](std::size_t) { return false; }},
        IndexCase{"EveryRecordShown", "v1 >= 0", 40000, 0, false, [](std::size_t) { return true; }},
        IndexCase{"OnlyTheLast", "v3 = 39 v1 = 999", 40000, 1000, false,
                  [](std::size_t i) { return i == 39999; }},
        IndexCase{"ATimeRange", "time in 2026-12-16T09:01..09:02Z", 5000, 0, true,
                  [](std::size_t i) { return i >= 600 && i < 1800; }}),
    [](const testing::TestParamInfo<IndexCase>& p) { return std::string(p.param.name); });

TEST(Index, AStepLooksAtOneBlockWhenAskedToStopAndTheFirstRowsAreThere) {
    Lines lines;
    lines.grow(10 * FilterIndex::BlockRecords + 5);
    FilterIndex index(lines);
    index.setFilter(filterOf("v2 = 0"));
    int asked = 0;
    EXPECT_FALSE(index.step([&asked] { return ++asked > 0; }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(index.lookedAt(), FilterIndex::BlockRecords);
    // v2 is 0 for records 0, 7, 14 and so on, so the number shown is a seventh of the block,
    // rounded up.
    EXPECT_EQ(index.rowCount(), (FilterIndex::BlockRecords + 6) / 7);
    EXPECT_EQ(index.recordAt(1), 7u);
    // Not known yet: a later record may still be shown before record 5000.
    EXPECT_EQ(index.rowAtOrBefore(5000), std::nullopt);
    // The step above took the first block. Nine full blocks and the five records left over take
    // ten more, and the last of these steps returns true.
    int steps = 1;
    for (bool done = false; !done; ++steps)
        done = index.step(always);
    EXPECT_EQ(steps, 11);
    EXPECT_EQ(index.rowCount(), (10 * FilterIndex::BlockRecords + 5 + 6) / 7);
}

TEST(Index, ClearingTheFilterAndSettingItAgainKeepsThePlace) {
    Lines lines;
    lines.grow(30000);
    FilterIndex index(lines);
    index.setFilter(filterOf("v1 in 500..509"));
    index.step(never);
    // Ten records in each thousand are shown, so row 123 is the fourth in the thirteenth thousand,
    // record 12,503. Without a filter, row and record are the same number, and no step is needed.
    // With the filter back, record 12,603 lies past that group, and the row before it shows
    // 12,509.
    const std::size_t row = 123;
    const std::size_t record = index.recordAt(row);

    index.setFilter(RecordFilter());
    EXPECT_TRUE(index.caughtUp());
    EXPECT_EQ(index.rowCount(), lines.count());
    EXPECT_EQ(index.rowOf(record), record);

    index.setFilter(filterOf("v1 in 500..509"));
    index.step(never);
    EXPECT_EQ(index.rowAtOrAfter(record), row);
    EXPECT_EQ(index.rowAtOrAfter(record + 1), row + 1);
    EXPECT_EQ(index.recordAt(index.rowAtOrBefore(record + 100).value()),
              record - record % 1000 + 509);
}

TEST(Index, ASourceThatLostItsRecordsIsLookedAtAgain) {
    Lines lines;
    lines.grow(5000);
    FilterIndex index(lines);
    index.setFilter(filterOf("v1 < 10"));
    index.step(never);
    EXPECT_EQ(index.rowCount(), 50u);
    lines.clear();
    // The source now has fewer records than the index had looked at, which tells it to start over.
    // Of 1,500 records, 0 to 9 and 1000 to 1009 are shown, so row 19 is record 1009.
    lines.grow(1500);
    index.step(never);
    EXPECT_EQ(index.rowCount(), 20u);
    EXPECT_EQ(index.recordAt(19), 1009u);
}

TEST(Index, FollowsAWindowsStoreThroughItsAdapter) {
    const TimeZoneScope zone("UTC0");
    RecordStore store;
    StoreRecordSource source(store);
    FilterIndex index(source);
    index.setFilter(filterOf("v2 = 3 and time >= 09:00:10"));
    std::vector<std::size_t> expected;
    // The records are a tenth of a second apart, so 09:00:10 is record 100. A step after every 250
    // records makes the index read while the store is still being filled.
    for (std::size_t i = 0; i < 3000; ++i) {
        store.append(lineOf(i), timeOf(i));
        if (i % 7 == 3 && i >= 100) expected.push_back(i);
        if (i % 250 == 0) index.step(never); // reading sends the waiting records to the file
    }
    index.step(never);
    ASSERT_EQ(index.rowCount(), expected.size());
    for (std::size_t row = 0; row < expected.size(); ++row)
        ASSERT_EQ(index.recordAt(row), expected[row]);
    store.clear();
    index.restart();
    index.step(never);
    EXPECT_EQ(index.rowCount(), 0u);
}

// The records must be in ascending order, as the expected rows are found by binary search.
struct RowListCase {
    const char* name;
    std::vector<std::size_t> records;
};

std::ostream& operator<<(std::ostream& os, const RowListCase& c) {
    return os << c.name;
}

class Rows : public testing::TestWithParam<RowListCase> {};

TEST_P(Rows, KeepEveryRecordAndFindTheFirstRowAtOrAfterAnyRecord) {
    const RowListCase& c = GetParam();
    RowList rows;
    for (std::size_t r : c.records)
        rows.push_back(r);
    ASSERT_EQ(rows.size(), c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i)
        ASSERT_EQ(rows[i], c.records[i]) << "row " << i;
    // Each record is probed with its two neighbours. For record 0 the one below wraps round to
    // SIZE_MAX, which is a valid probe: it lies past the records here, so the answer is the size
    // of the list.
    std::vector<std::size_t> probes = {0, SIZE_MAX};
    for (std::size_t r : c.records)
        for (std::size_t p : {r - 1, r, r + 1})
            probes.push_back(p);
    for (std::size_t p : probes) {
        const auto expected = static_cast<std::size_t>(
            std::lower_bound(c.records.begin(), c.records.end(), p) - c.records.begin());
        ASSERT_EQ(rows.lowerBound(p), expected) << "record " << p;
    }
}

// The steps of two leave a gap after each record, so the probes beside a record fall between two
// rows.
std::vector<std::size_t> everyOther(std::size_t from, std::size_t count) {
    std::vector<std::size_t> r;
    for (std::size_t i = 0; i < count; ++i)
        r.push_back(from + 2 * i);
    return r;
}

std::vector<std::size_t> joined(std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The shift needs a size_t of more than 32 bits, or this does not compile. In AGapJustFarEnough
// the second record is 4,294,967,295 past the first, the most that four bytes hold, and the third
// is one beyond that. GapsAfterFullPages puts the jump one row after a full page.
constexpr std::size_t Far = std::size_t{1} << 32; // past what a 4-byte distance holds

INSTANTIATE_TEST_SUITE_P(
    Lists, Rows,
    testing::Values(RowListCase{"Empty", {}}, RowListCase{"One", {7}},
                    RowListCase{"AcrossPages", everyOther(3, 2 * RowList::PageRows + 5)},
                    RowListCase{"AGapTooFarForFourBytes", {1, 2, Far + 2, Far + 3}},
                    RowListCase{"AGapJustFarEnough", {5, 5 + Far - 1, 5 + Far}},
                    RowListCase{"GapsAfterFullPages",
                                joined(everyOther(0, RowList::PageRows + 1),
                                       everyOther(3 * Far, RowList::PageRows + 2))}),
    [](const testing::TestParamInfo<RowListCase>& p) { return std::string(p.param.name); });

} // namespace
