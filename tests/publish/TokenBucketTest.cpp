// The bucket that bounds the rate of history served.

#include "publish/TokenBucket.h"

#include <gtest/gtest.h>

namespace {

TEST(TokenBucket, StartsFullRefillsAtItsRateAndHoldsAtMostItsCapacity) {
    TokenBucket bucket(1000, 250, 10000);
    EXPECT_EQ(bucket.available(10000), 250);
    bucket.take(250, 10000);
    EXPECT_EQ(bucket.available(10000), 0);
    EXPECT_EQ(bucket.msUntil(100, 10000), 100);
    EXPECT_EQ(bucket.available(10100), 100);
    EXPECT_EQ(bucket.msUntil(100, 10100), 0);
    EXPECT_EQ(bucket.available(9000), 100); // a clock stepping back gives nothing
    EXPECT_EQ(bucket.available(60000), 250);
    EXPECT_EQ(bucket.msUntil(1000, 60000), 0); // more than it holds: waits for a full bucket
}

} // namespace
