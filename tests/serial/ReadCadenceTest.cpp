#include "ReadCadence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

struct Batch {
    int beganMs;
    std::int64_t bytes;
    int nextMs; // when the reader looks again
};

struct Case {
    std::string name;
    std::vector<Batch> batches;
};

class ReadCadenceTable : public ::testing::TestWithParam<Case> {};

TEST_P(ReadCadenceTable, LooksAgainWhenDue) {
    ReadCadence cadence;
    const ReadCadence::Clock::time_point zero{};
    for (const Batch& b : GetParam().batches)
        EXPECT_EQ(cadence.next(zero + milliseconds(b.beganMs), b.bytes),
                  zero + milliseconds(b.nextMs))
            << "batch at " << b.beganMs << " ms of " << b.bytes << " bytes";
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
        Case{"ARecordAfterAFloodsPauseIsNotAFlood", {{0, 60000, 2}, {500, 32, 544}}}),
    [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

} // namespace
