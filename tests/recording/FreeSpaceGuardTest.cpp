/*
 * Checks when a recording is warned about low disk space. The guard collects writes with their
 * times, turns the last minute into a rate, and compares the free space with a fixed floor and
 * with a day at that rate. The first two groups test the warning rule and the rate separately. The
 * last test runs both together on a clock it moves by hand, so nothing waits for real time.
 */
#include "recording/FreeSpaceGuard.h"

#include "../support/QtPrint.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::int64_t MB = 1000 * 1000;
constexpr std::int64_t GB = 1000 * MB;
constexpr std::int64_t Minute = 60 * 1000;

// The text names 100 MB, so it fits only the floor of 100 * MB that the tests here pass in.
const QString Floor = "less than 100 MB left on the recordings' disk";
const QString Day = "less than a day of recording left on the recordings' disk at the current rate";

struct WarningCase {
    const char* name;
    std::int64_t freeBytes;
    double bytesPerSecond;
    QString warning;
};

void PrintTo(const WarningCase& c, std::ostream* os) {
    *os << c.name;
}

class SpaceWarning : public testing::TestWithParam<WarningCase> {};

TEST_P(SpaceWarning, ComesBelowTheFloorOrADayAtTheRate) {
    const WarningCase& c = GetParam();
    // The rate is in bytes per second, and an empty string means no warning.
    EXPECT_EQ(FreeSpaceGuard::warningFor(c.freeBytes, c.bytesPerSecond, 100 * MB), c.warning);
}

// A day at 10 kB/s is 864 MB.
INSTANTIATE_TEST_SUITE_P(Cases, SpaceWarning,
                         testing::Values(WarningCase{"PlentyIdle", 50 * GB, 0, ""},
                                         WarningCase{"PlentyAtARate", 50 * GB, 10000, ""},
                                         WarningCase{"BelowTheFloorIdle", 99 * MB, 0, Floor},
                                         WarningCase{"JustAtTheFloor", 100 * MB, 0, ""},
                                         WarningCase{"BelowTheFloorAtARate", 10 * MB, 10000, Floor},
                                         WarningCase{"LessThanADay", 863 * MB, 10000, Day},
                                         WarningCase{"MoreThanADay", 865 * MB, 10000, ""},
                                         WarningCase{"AFloodNeedsMore", 50 * GB, 1000000, Day},
                                         WarningCase{"NothingLeft", 0, 0, Floor}),
                         [](const testing::TestParamInfo<WarningCase>& p) {
                             return std::string(p.param.name);
                         });

// Times are in milliseconds and rate is the bytes per second expected at now.
struct RateCase {
    const char* name;
    std::vector<std::pair<std::int64_t, std::uint64_t>> writes; // at, bytes
    std::int64_t now;
    double rate;
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

class WrittenRate : public testing::TestWithParam<RateCase> {};

// The guard starts empty for each case and takes the writes in time order before it is asked for
// the rate.
TEST_P(WrittenRate, IsWhatTheLastMinuteWrote) {
    FreeSpaceGuard guard;
    for (const auto& [at, bytes] : GetParam().writes)
        guard.written(at, bytes);
    EXPECT_DOUBLE_EQ(guard.rate(GetParam().now), GetParam().rate);
}

// The divisor is the full 60 seconds, however short the recording has been. Two writes of 3 MB
// give 6000000 / 60 = 100000, and so does a single 6 MB burst asked about 10 ms later. In
// OldWritesAgeOut only the later 600000 bytes count, which gives 10000.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenRate,
    testing::Values(
        RateCase{"NothingWritten", {}, Minute, 0},
        RateCase{"AMinuteOfWrites", {{0, 3 * MB}, {30000, 3 * MB}, {59000, 0}}, 59000, 100000},
        // A start's burst counts over the whole minute: no false alarm at the start.
        RateCase{"ABurstAtTheStart", {{10, 6 * MB}}, 20, 100000},
        RateCase{"OldWritesAgeOut", {{0, 6 * MB}, {2 * Minute, 600000}}, 2 * Minute, 10000},
        RateCase{"SilenceAfterwards", {{0, 6 * MB}}, 3 * Minute, 0}),
    [](const testing::TestParamInfo<RateCase>& p) { return std::string(p.param.name); });

// A day's recording at 1 MB/s is 86.4 GB: a flood on a disk with 50 GB free warns, and the
// warning goes once the flood has stopped for a minute, or once space was freed.
TEST(FreeSpaceGuard, WarnsAndClears) {
    FreeSpaceGuard guard(100 * MB);
    std::int64_t now = 0;
    EXPECT_EQ(guard.warning(now, 50 * GB), "");
    // 600 writes of 100000 bytes, one each 100 ms, make 60 MB in a minute, or about 1 MB/s. The
    // loop leaves now at one minute, just after the last write.
    for (; now < Minute; now += 100)
        guard.written(now, 100000);
    EXPECT_EQ(guard.warning(now, 50 * GB), Day);
    // The same rate with 100 GB free covers the 86.4 GB a day needs, so freeing space clears the
    // warning at once.
    EXPECT_EQ(guard.warning(now, 100 * GB), "");
    // The last write is now over a minute old, so the rate is zero and only the floor can still
    // warn.
    now += 2 * Minute;
    EXPECT_EQ(guard.warning(now, 50 * GB), "");
    EXPECT_EQ(guard.warning(now, 50 * MB), Floor);
    EXPECT_EQ(guard.warning(now, 200 * MB), "");
}

} // namespace
