#include "serial/ReadCadence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

constexpr std::int64_t Line115200 = 11520; // bytes a second

struct Batch {
    int beganMs;
    std::int64_t bytes;
    int nextMs; // when the reader looks again
    bool relaxed = false;
};

struct Case {
    std::string name;
    std::vector<Batch> batches;
    std::int64_t bytesPerSecond = Line115200;
};

class ReadCadenceTable : public ::testing::TestWithParam<Case> {};

TEST_P(ReadCadenceTable, LooksAgainWhenDue) {
    ReadCadence cadence(GetParam().bytesPerSecond);
    const ReadCadence::Clock::time_point zero{};
    for (const Batch& b : GetParam().batches) {
        cadence.batchRead(zero + milliseconds(b.beganMs), b.bytes);
        EXPECT_EQ(cadence.nextLook(b.relaxed), zero + milliseconds(b.nextMs))
            << "batch at " << b.beganMs << " ms of " << b.bytes << " bytes";
    }
}

// The window shown again while the reader waits relaxed: the records are due one interval
// after the batch, which has passed already.
TEST(ReadCadence, LeavingRelaxedBringsTheNextLookBack) {
    ReadCadence cadence(Line115200);
    const ReadCadence::Clock::time_point zero{};
    cadence.batchRead(zero + milliseconds(1000), 2304);
    EXPECT_EQ(cadence.nextLook(true), zero + milliseconds(1200));
    EXPECT_EQ(cadence.nextLook(false), zero + milliseconds(1044));
}

// 115200 baud brings about 500 bytes per interval, 3 Mbaud about 13 KB, a flood on a
// pseudo-terminal tens of KB every few milliseconds.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadCadenceTable,
    ::testing::Values(
        Case{"AStreamIsReadOncePerInterval", {{0, 32, 44}, {44, 507, 88}, {88, 507, 132}}},
        Case{"ThreeMbaudIsReadOncePerInterval", {{0, 13200, 44}, {44, 13200, 88}}},
        Case{"AWindowOfFloodBytesIsAFlood", {{0, 44999, 44}, {44, 45000, 46}, {46, 0, 48}}},
        Case{"AFloodOutlastsABatchThatFindsLittle",
             {{0, 68000, 2}, {2, 20000, 4}, {4, 160, 6}, {6, 25000, 8}, {8, 32, 10}}},
        Case{"AFloodEndsOneIntervalAfterItsLastBigBatch",
             {{0, 60000, 2}, {2, 100, 4}, {43, 100, 45}, {44, 100, 88}}},
        Case{"ARecordAfterAFloodsPauseIsNotAFlood", {{0, 60000, 2}, {500, 32, 544}}},
        Case{"RelaxedAStreamIsReadOncePerRelaxedInterval",
             {{0, 32, 200, true}, {200, 2304, 400, true}, {400, 2304, 444}}},
        Case{"RelaxedAFastLineIsReadBeforeItBringsAQuarterOfTheKernelsBuffer",
             {{0, 16384, 100, true}, {100, 16384, 200, true}},
             163840},
        Case{"RelaxedNeverLooksSoonerThanAnInterval", {{0, 17600, 44, true}}, 400000},
        Case{"RelaxedAFloodIsStillAFlood", {{0, 60000, 2, true}, {2, 30000, 4, true}}},
        Case{"RelaxedOnALineOfUnknownRate", {{0, 32, 200, true}}, 0}),
    [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

} // namespace
