#include "reception/ArrivalEstimator.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace {

// At 115200 baud a byte takes 86.8 µs on the wire; a record of 32 bytes 2.78 ms.
constexpr int Baud = 115200;
constexpr double Byte = 1e7 / Baud;

struct Step {
    enum Kind { Empty, Read } kind;
    std::int64_t atUs;
    std::int64_t bytes = 0;
    std::int64_t lastUs = 0; // Read: when its last byte came
    double stepUs = 0;       // Read: between two of its bytes
};

struct Case {
    std::string name;
    std::vector<Step> steps;
    int baud = Baud;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Arrivals : public testing::TestWithParam<Case> {};

TEST_P(Arrivals, PlaceEachReadsBytesWhenTheyCame) {
    ArrivalEstimator arrivals(GetParam().baud, 0);
    for (const Step& s : GetParam().steps) {
        if (s.kind == Step::Empty) {
            arrivals.lineEmpty(s.atUs);
            continue;
        }
        const ArrivalEstimator::Run run = arrivals.read(s.bytes, s.atUs);
        EXPECT_EQ(run.lastUs, s.lastUs) << "read at " << s.atUs;
        EXPECT_NEAR(run.stepUs, s.stepUs, 1e-6) << "read at " << s.atUs;
    }
}

const std::int64_t R = std::llround(32 * Byte); // a record on the wire

INSTANTIATE_TEST_SUITE_P(
    Cases, Arrivals,
    testing::Values(
        // A stream at the line's pace read every 44 ms: each batch goes on from the last byte.
        Case{"AStreamAtFullPaceFollowsOnFromTheByteBefore",
             {{Step::Empty, 0},
              {Step::Read, 44000, 506, std::llround(506 * Byte), Byte},
              {Step::Empty, 44000},
              {Step::Read, 88000, 506, std::llround(std::llround(506 * Byte) + 506 * Byte), Byte}}},
        // It stops halfway through the wait: its last bytes are placed when they came, not at
        // the read.
        Case{"AStreamThatStopsIsNotPlacedAtTheRead",
             {{Step::Read, 44000, 10 * 32, std::llround(Byte + 319 * Byte), Byte}}},
        // A record after a pause: the reader woke as it came, so it came at once.
        Case{"ARecordAfterAPauseCameAsTheReaderWoke",
             {{Step::Empty, 5000000}, {Step::Read, 5000000, 32, 5000000, 0.0}}},
        // The wake came with the first byte; the rest followed at the line's pace.
        Case{"ARecordStillOnTheWireWhenTheReaderWoke",
             {{Step::Empty, 5000000},
              {Step::Read, 5000000, 1, 5000000, 0.0},
              {Step::Empty, 5000000},
              {Step::Read, 5044000, 31, 5000000 + std::llround(31 * Byte), Byte}}},
        // Faster than the line (a pseudo-terminal, a USB packet): none after the read.
        Case{"BytesFasterThanTheLineEndAtTheRead",
             {{Step::Read, 10000, 16384, 10000, (10000 - Byte) / 16383}}},
        Case{"AnUnknownRateTakesAReadsBytesAsOne",
             {{Step::Empty, 1000}, {Step::Read, 2000, 320, 1000, 0.0}},
             0},
        // Time runs forward: a read right after a long one starts after its last byte.
        Case{"BackToBackReadsNeverGoBack",
             {{Step::Read, 3 * R, 3 * 32, std::llround(Byte + 95 * Byte), Byte},
              {Step::Read, 3 * R + 10, 32, 3 * R + 10, 0.0}}}),
    [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

} // namespace
