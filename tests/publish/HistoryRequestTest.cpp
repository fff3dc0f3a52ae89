// What a history request may say, the header of an answer, and the bucket that bounds the rate.

#include "publish/HistoryRequest.h"
#include "publish/TokenBucket.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Start = HistoryRequest::Start;

struct RequestCase {
    const char* name;
    const char* payload;
    // If false, only the refusal and its message are checked; the fields after it are fillers.
    bool valid;
    Start start;
    std::int64_t from;
    std::int64_t sinceMs;
    int max;
    std::optional<std::int64_t> to;
};

void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

class Requests : public testing::TestWithParam<RequestCase> {};

TEST_P(Requests, ReadAsTheProtocolSays) {
    const RequestCase c = GetParam();
    std::string error;
    const std::optional<HistoryRequest> r = parseHistoryRequest(c.payload, &error);
    // Fatal, since the lines below read through r, which must hold a value by then.
    ASSERT_EQ(r.has_value(), c.valid) << error;
    if (!c.valid) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(r->start, c.start);
    // from and sinceMs are compared only under the start that uses them; the table gives 0
    // elsewhere.
    if (c.start == Start::From) {
        EXPECT_EQ(r->from, c.from);
    }
    if (c.start == Start::Since) {
        EXPECT_EQ(r->sinceMs, c.sinceMs);
    }
    // The value after reading: 1000 if the request names none, 5000 at most.
    EXPECT_EQ(r->max, c.max);
    EXPECT_EQ(r->to, c.to);
}

// 2026-12-16T09:30:00.000Z
constexpr std::int64_t T0 = 1797413400000;

// Odd input is treated in two ways. Some is accepted: max 100000 becomes 5000, an unknown key is
// passed over, max 0 stays 0. Other input is refused: negative numbers, a fraction, a number given
// as a string, and no start or two at once, since one of from, start and since must say where to
// begin.
INSTANTIATE_TEST_SUITE_P(
    , Requests,
    testing::Values(
        RequestCase{"From", R"({"from":42})", true, Start::From, 42, 0, 1000, std::nullopt},
        RequestCase{"FromWithMaxAndTo", R"({"from":1,"max":10,"to":7})", true, Start::From, 1, 0,
                    10, 7},
        RequestCase{"MaxAboveAPageIsCut", R"({"from":1,"max":100000})", true, Start::From, 1, 0,
                    5000, std::nullopt},
        RequestCase{"MaxZeroAsksOnlyForTheHeader", R"({"from":1,"max":0})", true, Start::From, 1, 0,
                    0, std::nullopt},
        RequestCase{"StartRecording", R"({"start":"recording"})", true, Start::Recording, 0, 0,
                    1000, std::nullopt},
        RequestCase{"Since", R"({"since":"2026-12-16T09:30:00.000Z","max":5})", true, Start::Since,
                    0, T0, 5, std::nullopt},
        RequestCase{"OtherKeysAreIgnored", R"({"from":3,"viewer":"x"})", true, Start::From, 3, 0,
                    1000, std::nullopt},
        RequestCase{"NotJson", R"(from 1)", false, Start::From, 0, 0, 0, std::nullopt},
        RequestCase{"NotAnObject", R"([1])", false, Start::From, 0, 0, 0, std::nullopt},
        RequestCase{"NoStart", R"({"max":5})", false, Start::From, 0, 0, 0, std::nullopt},
        RequestCase{"TwoStarts", R"({"from":1,"start":"recording"})", false, Start::From, 0, 0, 0,
                    std::nullopt},
        RequestCase{"FromNegative", R"({"from":-1})", false, Start::From, 0, 0, 0, std::nullopt},
        RequestCase{"FromAFraction", R"({"from":1.5})", false, Start::From, 0, 0, 0, std::nullopt},
        RequestCase{"FromAString", R"({"from":"1"})", false, Start::From, 0, 0, 0, std::nullopt},
        RequestCase{"StartOtherThanRecording", R"({"start":"file"})", false, Start::From, 0, 0, 0,
                    std::nullopt},
        RequestCase{"SinceNotAUtcTime", R"({"since":"2026-12-16 09:30"})", false, Start::From, 0, 0,
                    0, std::nullopt},
        RequestCase{"MaxNegative", R"({"from":1,"max":-1})", false, Start::From, 0, 0, 0,
                    std::nullopt},
        RequestCase{"ToNotANumber", R"({"from":1,"to":"x"})", false, Start::From, 0, 0, 0,
                    std::nullopt}),
    [](const testing::TestParamInfo<RequestCase>& p) { return std::string(p.param.name); });

TEST(HistoryHeader, IsTheProtocolsLine) {
    std::string out;
    // The values are from, count, next and newest, then the gone range. next is from plus count, 5
    // + 3 = 8, and without a gone range its key is left out.
    appendHistoryHeader({5, 3, 8, 100, std::nullopt}, out);
    EXPECT_EQ(out, R"({"from":5,"count":3,"next":8,"newest":100})");
    // The function appends, so the first line must go before the second is built.
    out.clear();
    // An empty answer with everything gone: next stays at from, one past the newest, and the range
    // may begin below 1.
    appendHistoryHeader({301, 0, 301, 300, std::make_pair(std::int64_t{-4}, std::int64_t{300})},
                        out);
    EXPECT_EQ(out, R"({"from":301,"count":0,"next":301,"newest":300,"gone":[-4,300]})");
    // Quotes in the message are escaped, so the line stays valid JSON.
    EXPECT_EQ(historyError("not \"JSON\""), R"({"error":"not \"JSON\""})");
}

TEST(TokenBucket, StartsFullRefillsAtItsRateAndHoldsAtMostItsCapacity) {
    // A rate of 1000 a second, one a millisecond, with room for 250, starting at time 10000 ms.
    TokenBucket bucket(1000, 250, 10000);
    EXPECT_EQ(bucket.available(10000), 250);
    bucket.take(250, 10000);
    EXPECT_EQ(bucket.available(10000), 0);
    // Empty at 10000, the bucket needs 100 ms for 100; the two lines after this check that they
    // are there at 10100.
    EXPECT_EQ(bucket.msUntil(100, 10000), 100);
    EXPECT_EQ(bucket.available(10100), 100);
    EXPECT_EQ(bucket.msUntil(100, 10100), 0);
    EXPECT_EQ(bucket.available(9000), 100); // a clock stepping back gives nothing
    // Nearly 50 seconds would bring about 50000; the capacity cuts that to 250.
    EXPECT_EQ(bucket.available(60000), 250);
    EXPECT_EQ(bucket.msUntil(1000, 60000), 0); // more than it holds: waits for a full bucket
}

} // namespace
