/*
 * Tests a byte queue of fixed size: bytes come out in the order they went in, a full ring refuses
 * new ones, and an empty ring leaves the caller's byte alone. Small fixed cases cover the limits
 * and the wrap, and a long random run compares the ring with a std::deque.
 */
#include "reception/RingBuffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

TEST(RingBuffer, NewRingIsEmptyAndGetLeavesCallerByte) {
    RingBuffer ring(16000);
    EXPECT_EQ(ring.count(), 0);
    std::uint8_t b = 0xAB;
    EXPECT_FALSE(ring.get(b));
    EXPECT_EQ(b, 0xAB);
    EXPECT_FALSE(ring.peek(b));
    EXPECT_EQ(b, 0xAB);
}

TEST(RingBuffer, HoldsExactlyItsSizeThenRefuses) {
    RingBuffer ring(16000);
    for (int i = 0; i < 16000; ++i)
        ASSERT_TRUE(ring.put(static_cast<std::uint8_t>(i)));
    EXPECT_FALSE(ring.put(0xFF));
    EXPECT_EQ(ring.count(), 16000);
    std::uint8_t b = 0;
    // The first byte stored was 0, so reading anything else would mean that the refused 0xFF had
    // replaced it. Taking it out frees room for exactly one more byte.
    ASSERT_TRUE(ring.get(b));
    EXPECT_EQ(b, 0); // the refused byte did not overwrite anything
    EXPECT_TRUE(ring.put(0x55));
    EXPECT_FALSE(ring.put(0x56));
    EXPECT_EQ(ring.count(), 16000);
}

TEST(RingBuffer, CountAcrossTheWrap) {
    RingBuffer ring(16000);
    std::uint8_t b = 0;
    for (int i = 0; i < 15990; ++i)
        ring.put(1);
    for (int i = 0; i < 15990; ++i)
        ring.get(b);
    EXPECT_EQ(ring.count(), 0);
    // Read position now 15990; 16 more bytes leave the write position at 5.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(ring.put(static_cast<std::uint8_t>(i)));
    // The write position is now below the read position, so their plain difference is negative and
    // the count has to allow for the wrap.
    EXPECT_EQ(ring.count(), 16);
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(ring.get(b));
        EXPECT_EQ(b, i);
    }
}

TEST(RingBuffer, SizeOneHoldsOneByte) {
    // With the smallest ring, one put leads straight from empty to full, so the two states must
    // not be confused.
    RingBuffer ring(1);
    EXPECT_TRUE(ring.put(7));
    EXPECT_FALSE(ring.put(8));
    std::uint8_t b = 0;
    EXPECT_TRUE(ring.get(b));
    EXPECT_EQ(b, 7);
    EXPECT_TRUE(ring.put(9));
}

TEST(RingBuffer, KeepsOrderOverManyWraps) {
    RingBuffer ring(7);
    std::deque<std::uint8_t> model;
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(42);
    std::uint8_t next = 0;
    for (int round = 0; round < 10000; ++round) {
        // A burst is 0 to 8 bytes against a capacity of 7, so one burst can overrun the ring or
        // drain it.
        const int puts = static_cast<int>(rng() % 9);
        for (int i = 0; i < puts; ++i) {
            const bool stored = ring.put(next);
            ASSERT_EQ(stored, model.size() < 7);
            if (stored) model.push_back(next);
            // The value advances even after a refusal, so a refused byte that was stored anyway
            // would show up as a wrong value later.
            ++next;
        }
        const int gets = static_cast<int>(rng() % 9);
        for (int i = 0; i < gets; ++i) {
            std::uint8_t b = 0;
            ASSERT_EQ(ring.get(b), !model.empty());
            if (!model.empty()) {
                ASSERT_EQ(b, model.front());
                model.pop_front();
            }
        }
        ASSERT_EQ(ring.count(), static_cast<int>(model.size()));
    }
}
