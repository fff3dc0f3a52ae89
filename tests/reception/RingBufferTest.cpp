#include "RingBuffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

TEST(RingBuffer, NewRingIsEmptyAndGetLeavesCallerByte) {
    TRingBuffer ring(16000);
    EXPECT_EQ(ring.Count(), 0);
    std::uint8_t b = 0xAB;
    EXPECT_FALSE(ring.Get(b));
    EXPECT_EQ(b, 0xAB);
    EXPECT_FALSE(ring.Peek(b));
    EXPECT_EQ(b, 0xAB);
}

TEST(RingBuffer, HoldsExactlyItsSizeThenRefuses) {
    TRingBuffer ring(16000);
    for (int i = 0; i < 16000; ++i)
        ASSERT_TRUE(ring.Put(static_cast<std::uint8_t>(i)));
    EXPECT_FALSE(ring.Put(0xFF));
    EXPECT_EQ(ring.Count(), 16000);
    std::uint8_t b = 0;
    ASSERT_TRUE(ring.Get(b));
    EXPECT_EQ(b, 0); // the refused byte did not overwrite anything
    EXPECT_TRUE(ring.Put(0x55));
    EXPECT_FALSE(ring.Put(0x56));
    EXPECT_EQ(ring.Count(), 16000);
}

TEST(RingBuffer, CountAcrossTheWrap) {
    TRingBuffer ring(16000);
    std::uint8_t b = 0;
    for (int i = 0; i < 15990; ++i)
        ring.Put(1);
    for (int i = 0; i < 15990; ++i)
        ring.Get(b);
    EXPECT_EQ(ring.Count(), 0);
    // Read position now 15990; 16 more bytes leave the write position at 5.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(ring.Put(static_cast<std::uint8_t>(i)));
    EXPECT_EQ(ring.Count(), 16);
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(ring.Get(b));
        EXPECT_EQ(b, i);
    }
}

TEST(RingBuffer, SizeOneHoldsOneByte) {
    TRingBuffer ring(1);
    EXPECT_TRUE(ring.Put(7));
    EXPECT_FALSE(ring.Put(8));
    std::uint8_t b = 0;
    EXPECT_TRUE(ring.Get(b));
    EXPECT_EQ(b, 7);
    EXPECT_TRUE(ring.Put(9));
}

TEST(RingBuffer, KeepsOrderOverManyWraps) {
    TRingBuffer ring(7);
    std::deque<std::uint8_t> model;
    std::mt19937 rng(42);
    std::uint8_t next = 0;
    for (int round = 0; round < 10000; ++round) {
        const int puts = static_cast<int>(rng() % 9);
        for (int i = 0; i < puts; ++i) {
            const bool stored = ring.Put(next);
            ASSERT_EQ(stored, model.size() < 7);
            if (stored) model.push_back(next);
            ++next;
        }
        const int gets = static_cast<int>(rng() % 9);
        for (int i = 0; i < gets; ++i) {
            std::uint8_t b = 0;
            ASSERT_EQ(ring.Get(b), !model.empty());
            if (!model.empty()) {
                ASSERT_EQ(b, model.front());
                model.pop_front();
            }
        }
        ASSERT_EQ(ring.Count(), static_cast<int>(model.size()));
    }
}
