/*
 * Checks a byte queue that remembers when its bytes came. Each put() adds a run with the time of
 * its last byte and the step between bytes; take() copies bytes out in order and reports each part
 * of a run through a callback.
 */
#include "serial/HandOverQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Taken {
    int bytes;
    std::int64_t lastUs;
    double stepUs;
    // Steps are compared exactly, since they are handed through without arithmetic.
    bool operator==(const Taken& o) const {
        return bytes == o.bytes && lastUs == o.lastUs && stepUs == o.stepUs;
    }
};

void put(HandOverQueue& q, const std::string& bytes, std::int64_t lastUs, double stepUs = 10) {
    // Room for the whole run is reserved before it is put.
    q.reserve(bytes.size());
    q.put(bytes.data(), bytes.size(), lastUs, stepUs);
}

std::string take(HandOverQueue& q, std::size_t count, std::vector<Taken>* pieces = nullptr) {
    std::string out(count, '\0');
    // take() may return fewer bytes than asked for, so the text is cut to that number.
    out.resize(q.take(out.data(), count, [pieces](int n, std::int64_t lastUs, double stepUs) {
        if (pieces) pieces->push_back({n, lastUs, stepUs});
    }));
    return out;
}

TEST(HandOverQueue, GivesTheBytesBackInOrderWithWhenEachPartOfARunCame) {
    HandOverQueue q;
    put(q, "abcdef", 1000, 10); // f at 1000, a at 950
    put(q, "gh", 2000, 5);
    std::vector<Taken> pieces;
    EXPECT_EQ(take(q, 4, &pieces), "abcd");
    EXPECT_EQ(take(q, 10, &pieces), "efgh");
    EXPECT_EQ(q.size(), 0u);
    // d lies two steps before f: 1000 - 2 * 10 = 980. The second take crosses from one run into
    // the next and so reports two pieces.
    EXPECT_EQ(pieces, (std::vector<Taken>{{4, 980, 10}, {2, 1000, 10}, {2, 2000, 5}}));
    EXPECT_EQ(take(q, 10), "");
}

// Rings that wrap, then grow while wrapped, keep the order of bytes and of runs.
TEST(HandOverQueue, KeepsTheOrderAcrossWrapsAndGrowth) {
    HandOverQueue q;
    std::string expected, got;
    int n = 0;
    for (int round = 0; round < 200; ++round) {
        for (int k = 0; k < (round % 7) + 1; ++k) {
            // Lengths vary from 100 to 3099 and neighbouring runs differ in letter, so a misplaced
            // piece shows up.
            const std::string run(static_cast<std::size_t>(100 + (n * 37) % 3000),
                                  static_cast<char>('a' + n % 26));
            put(q, run, n);
            expected += run;
            ++n;
        }
        got += take(q, static_cast<std::size_t>(500 + (round * 811) % 9000));
    }
    got += take(q, expected.size());
    EXPECT_EQ(got, expected);
}

// A flood grows the storage; the quiet line after it does not keep it.
TEST(HandOverQueue, AStorageGrownByAFloodGoesOnceEmptyAndClearForgetsTheBytes) {
    HandOverQueue q;
    put(q, std::string(HandOverQueue::KeptBytes * 4, 'x'), 1);
    EXPECT_GE(q.memoryBytes(), HandOverQueue::KeptBytes * 4);
    put(q, "yz", 2);
    // Takes the flood and the y, leaving z behind.
    EXPECT_EQ(take(q, HandOverQueue::KeptBytes * 4 + 1).back(), 'y');
    put(q, "quiet", 3); // one byte still queued: the storage stays
    EXPECT_GE(q.memoryBytes(), HandOverQueue::KeptBytes * 4);
    EXPECT_EQ(take(q, 10), "zquiet");
    put(q, "quiet", 4);
    EXPECT_LE(q.memoryBytes(), HandOverQueue::KeptBytes);
    q.clear();
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(take(q, 10), "");
    put(q, "after", 5);
    EXPECT_EQ(take(q, 10), "after");
}

} // namespace
