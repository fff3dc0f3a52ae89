/*
 * Fills a store with records at chosen arrival times, has pauseRuleFor work out a rule for the
 * part of them in view, and checks longestStep and what breaksBetween says on both sides of it.
 * One parameterized test runs all the rows, so a new situation needs just a new row. Unless a row
 * expects MinPauseMs or no limit, the step is five times the usual pace in view: records 100 ms
 * apart give 500.
 */
#include "plot/PauseRule.h"
#include "filter/StoreRecordSource.h"
#include "store/RecordStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace {

constexpr std::int64_t Start = 1'800'000'000'000;
constexpr double Never = std::numeric_limits<double>::infinity();

struct PauseCase {
    const char* name;
    std::size_t records;
    std::function<std::int64_t(std::size_t)> arrival; // of record i, ms after Start
    AxisKind kind;
    // Half-open: to is one past the last record shown, so 2'500 to 2'503 shows three records and
    // two steps.
    std::size_t from, to; // the records shown
    double longestStep;   // the step the trace still bridges
};

void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << c.name;
}

class PauseRuleTest : public testing::TestWithParam<PauseCase> {};

TEST_P(PauseRuleTest, TheTraceBreaksOnlyOverAPauseForTheRecordsPace) {
    const PauseCase& c = GetParam();
    RecordStore store;
    const StoreRecordSource source(store);
    for (std::size_t i = 0; i < c.records; ++i)
        store.append("06/10/31/07, 1, 2, 3", Start + c.arrival(i));
    const PauseRule rule = pauseRuleFor(source, c.kind, c.records, c.from, c.to);
    // Infinity needs its own branch: EXPECT_NEAR subtracts, and infinity minus infinity is NaN,
    // which is within no tolerance.
    if (c.longestStep == Never) {
        EXPECT_EQ(rule.longestStep, Never);
    } else {
        EXPECT_NEAR(rule.longestStep, c.longestStep, c.longestStep * 0.01);
    }
    EXPECT_FALSE(rule.breaksBetween(0, c.longestStep == Never ? 1e12 : c.longestStep));
    if (c.longestStep != Never) {
        // 2% over lies outside the 1% tolerance above: for 500 the rule may be 505 at most, and a
        // step of 510 must break.
        EXPECT_TRUE(rule.breaksBetween(0, c.longestStep * 1.02));
    }
}

std::int64_t every100ms(std::size_t i) {
    return static_cast<std::int64_t>(i) * 100;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PauseRuleTest,
    testing::Values(PauseCase{"ASteadyPaceBreaksAfterFiveSteps", 5'000, every100ms,
                              AxisKind::ArrivalTime, 0, 5'000, 500},
                    PauseCase{"ASlowInstrumentsPaceIsItsOwn", 100,
                              [](std::size_t i) { return static_cast<std::int64_t>(i) * 1000; },
                              AxisKind::ArrivalTime, 0, 100, 5'000},
                    PauseCase{"PausesAmongTheRecordsAreOutvoted", 5'000,
                              [](std::size_t i) {
                                  // Record 99 comes at 9'900 and record 100 at 70'000. Such long
                                  // steps are 49 of 4'999, yet they would lift the average step to
                                  // about 688 ms; the expected 500 holds to the usual 100.
                                  return every100ms(i) +
                                         static_cast<std::int64_t>(i / 100) * 60'000;
                              },
                              AxisKind::ArrivalTime, 0, 5'000, 500},
                    PauseCase{"AViewOfAFewRecordsTakesThePaceAroundThem", 5'000, every100ms,
                              AxisKind::ArrivalTime, 2'500, 2'503, 500},
                    PauseCase{"ThePaceIsThatOfTheRecordsShown", 10'000,
                              [](std::size_t i) {
                                  // The halves meet without a jump: record 4'999 at 4'999'000,
                                  // record 5'000 at 5'000'000. The view lies wholly in the fast
                                  // half, so the answer is 500 and not the slow half's 5'000.
                                  return i < 5'000 ? static_cast<std::int64_t>(i) * 1000
                                                   : 5'000'000 + every100ms(i - 5'000);
                              },
                              AxisKind::ArrivalTime, 6'000, 7'000, 500},
                    PauseCase{"StepsUnderAMillisecondNeverBreakOnTheClocksTicks", 5'000,
                              [](std::size_t i) { return static_cast<std::int64_t>(i / 3); },
                              AxisKind::ArrivalTime, 0, 5'000, PauseRule::MinPauseMs},
                    PauseCase{"RecordsReadInBatchesDoNotBreakBetweenReads", 5'000,
                              [](std::size_t i) { return static_cast<std::int64_t>(i / 100) * 44; },
                              AxisKind::ArrivalTime, 0, 5'000, PauseRule::MinPauseMs},
                    PauseCase{"TwoRecordsAreOneStep", 2,
                              [](std::size_t i) { return static_cast<std::int64_t>(i) * 60'000; },
                              AxisKind::ArrivalTime, 0, 2, 300'000},
                    PauseCase{"RecordNumbersNeverBreak", 5'000,
                              [](std::size_t i) {
                                  // The same arrivals as in the outvoted pauses above, so the axis
                                  // kind alone makes the difference.
                                  return every100ms(i) +
                                         static_cast<std::int64_t>(i / 100) * 60'000;
                              },
                              AxisKind::RecordNumber, 0, 5'000, Never}),
    [](const testing::TestParamInfo<PauseCase>& row) { return std::string(row.param.name); });

} // namespace
