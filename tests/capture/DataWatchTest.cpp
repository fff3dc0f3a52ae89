// The no-data alarm's arithmetic, on times the test makes up: no clock, no waiting.

#include "capture/DataWatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// All times in these tests are in milliseconds, so 2 * Min is 120000.
constexpr std::int64_t S = 1000;
constexpr std::int64_t Min = 60 * S;
constexpr std::int64_t H = 60 * Min;

// Arrival and steady times run together here: a record taken as it came.
constexpr std::int64_t Epoch = 1'800'000'000'000;

// Feeds records at the given offsets from `from` (steady ms); returns the last offset's time.
std::int64_t feed(DataWatch& w, std::int64_t from, const std::vector<std::int64_t>& offsets) {
    // Both clocks move by the same offset, so an interval comes out the same whichever one it is
    // measured on.
    for (const std::int64_t at : offsets)
        w.record(from + at, Epoch + from + at);
    // back() needs at least one offset, so a caller with none has to skip feed, as Pace does.
    return from + offsets.back();
}

// The first record falls at offset 0, so count records make count - 1 intervals: paced(3, 10 *
// Min) gives 0, 10 and 20 minutes, which is two intervals.
std::vector<std::int64_t> paced(int count, std::int64_t intervalMs) {
    std::vector<std::int64_t> at;
    for (int i = 0; i < count; ++i)
        at.push_back(i * intervalMs);
    return at;
}

// Bursts of `size` records `within` ms apart, one burst every `every` ms.
std::vector<std::int64_t> bursts(int count, int size, std::int64_t within, std::int64_t every) {
    // The pause between bursts is shorter than `every` by the length of a burst. With 100 records
    // 30 ms apart a burst lasts 99 * 30 = 2970 ms, so one a minute leaves a pause of 57030 ms.
    std::vector<std::int64_t> at;
    for (int b = 0; b < count; ++b)
        for (int i = 0; i < size; ++i)
            at.push_back(b * every + i * within);
    return at;
}

struct PaceCase {
    const char* name;
    std::vector<std::int64_t> offsets; // when records came
    std::int64_t fixedMs;              // 0: derived
    std::int64_t limitMs;              // the silence that raises the alarm then
};

class Pace : public testing::TestWithParam<PaceCase> {};

// Each case is taken through a whole alarm: the limit after the records, the last quiet
// millisecond, the one at which the alarm goes up, and the record that ends it. check and record
// return true only on the change; stale tells the state in between.
TEST_P(Pace, SetsTheLimitAndTheAlarmGoesUpThereAndEndsWithTheNextRecord) {
    const PaceCase& c = GetParam();
    DataWatch w;
    w.setFixedLimit(c.fixedMs);
    // The start is not 0, so a deadline reckoned from zero instead of from the opening would show.
    const std::int64_t start = 5 * H;
    w.start(start);
    // Without a record the silence counts from the start.
    const std::int64_t last = c.offsets.empty() ? start : feed(w, start, c.offsets);
    EXPECT_EQ(w.limitMs(), c.limitMs);
    EXPECT_EQ(w.deadline(), last + c.limitMs);

    EXPECT_FALSE(w.check(last + c.limitMs - 1));
    EXPECT_FALSE(w.stale());
    EXPECT_TRUE(w.check(last + c.limitMs));
    EXPECT_TRUE(w.stale());
    EXPECT_EQ(w.silentMs(last + c.limitMs), c.limitMs);
    EXPECT_FALSE(w.check(last + 2 * c.limitMs)) << "it goes up once";

    // The alarm has been up for two more limits by now, and this record both ends it and closes an
    // interval of three limits.
    const std::int64_t back = last + 3 * c.limitMs;
    EXPECT_TRUE(w.record(back, Epoch + back));
    EXPECT_FALSE(w.stale());
    // n records make n - 1 intervals, so this asks for more than KnownAfter of them. With fewer,
    // the long silence may itself move a derived limit, and nothing is claimed about it.
    if (c.fixedMs > 0 || c.offsets.size() > DataWatch::KnownAfter + 1) {
        EXPECT_EQ(w.limitMs(), c.limitMs) << "one long silence is not the device's pace";
    }
    EXPECT_FALSE(w.record(back + 1, Epoch + back + 1));
}

// A derived limit here is ten times the usual interval, so 3 s gives 30 s, but at least 5 s: 33 ms
// would give only 330 ms. Twice the longest pause wins where it is larger: the bursts' 30 ms would
// give 5 s, their pause gives 2 * 57030 = 114060 ms. With few records the two-minute default is a
// floor, which ten times 10 min exceeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pace,
    testing::Values(PaceCase{"NothingYetTakesTheDefault", {}, 0, 2 * Min},
                    PaceCase{"OneRecordTakesTheDefault", {0}, 0, 2 * Min},
                    PaceCase{"AFewFastRecordsAreNoPaceYet", paced(5, 100), 0, 2 * Min},
                    PaceCase{"AFewSlowRecordsRaiseTheDefault", paced(3, 10 * Min), 0, 100 * Min},
                    PaceCase{"EverySecondTenSeconds", paced(40, S), 0, 10 * S},
                    PaceCase{"EveryThreeSecondsHalfAMinute", paced(40, 3 * S), 0, 30 * S},
                    PaceCase{"EveryMinuteTenMinutes", paced(40, Min), 0, 10 * Min},
                    PaceCase{"AFastLineNeverUnderFiveSeconds", paced(200, 33), 0, 5 * S},
                    PaceCase{"BurstsEveryMinuteTwiceTheLongestPause", bursts(6, 100, 30, Min), 0,
                             2 * (Min - 99 * 30)},
                    PaceCase{"SetForThePortWhateverThePace", paced(40, S), 30 * S, 30 * S},
                    PaceCase{"SetUnderASecondIsASecond", paced(40, 100), 200, S}),
    [](const testing::TestParamInfo<PaceCase>& p) { return std::string(p.param.name); });

// 39 intervals of 1000 ms are joined by one of 1 ms and one of 4000 ms, so the median stays at
// 1000. Twice the longest pause is 8 s, still under the 10 s expected.
TEST(DataWatch, TheMedianShrugsOffAFewOddIntervals) {
    DataWatch w;
    w.start(0);
    std::vector<std::int64_t> at = paced(40, S);
    at.push_back(at.back() + 1); // two records in one go
    at.push_back(at.back() + 4 * S);
    feed(w, 0, at);
    EXPECT_EQ(w.limitMs(), 10 * S);
}

TEST(DataWatch, ADeviceThatSlowsDownIsFollowedOnceHalfTheWindowIsSlow) {
    DataWatch w;
    w.start(0);
    // Intervals + 1 records fill the window exactly, so each later interval has to push out a fast
    // one.
    std::int64_t t = feed(w, 0, paced(DataWatch::Intervals + 1, S));
    ASSERT_EQ(w.limitMs(), 10 * S);
    int alarms = 0;
    for (int i = 0; i < DataWatch::Intervals; ++i) {
        // The check comes at the very time of the next record but before it, when the silence is
        // longest: 5 s, under the 10 s the limit starts from.
        alarms += w.check(t + 5 * S) ? 1 : 0;
        t += 5 * S;
        w.record(t, Epoch + t);
    }
    EXPECT_EQ(alarms, 0);
    EXPECT_EQ(w.limitMs(), 50 * S);
}

// With no record at all the default of two minutes applies. stop returns true only when it ends an
// alarm, so the second call returns false.
TEST(DataWatch, AClosedLineRaisesNothingAndEndsAnAlarmUnderWay) {
    DataWatch w;
    w.start(0);
    ASSERT_TRUE(w.check(2 * Min));
    EXPECT_TRUE(w.stop());
    EXPECT_FALSE(w.stale());
    EXPECT_FALSE(w.watching());
    EXPECT_FALSE(w.check(10 * H));
    EXPECT_FALSE(w.stop()) << "no alarm to end";

    w.start(10 * H); // the silence counts from the new open
    EXPECT_FALSE(w.check(10 * H + 2 * Min - 1));
    EXPECT_TRUE(w.check(10 * H + 2 * Min));
}

// The pace learnt before the closing has to survive it, as two new records alone would give the
// default. Had the five hours counted as an interval, twice the longest pause would make the limit
// ten hours.
TEST(DataWatch, TheTimeTheLineWasClosedIsNoInterval) {
    DataWatch w;
    w.start(0);
    const std::int64_t last = feed(w, 0, paced(40, S));
    w.stop();
    w.start(last + 5 * H);
    feed(w, last + 5 * H, {0, S});
    EXPECT_EQ(w.limitMs(), 10 * S);
}

TEST(DataWatch, ALongPauseIsForgottenAfterTwoSpans) {
    DataWatch w;
    w.start(0);
    // A burst lasts 19 * 50 = 950 ms, so the longest pause is 239050 ms and the limit 478100 ms.
    std::int64_t t = feed(w, 0, bursts(3, 20, 50, 4 * Min));
    ASSERT_EQ(w.limitMs(), 2 * (4 * Min - 19 * 50));
    // One record a second for ten seconds more than two spans, so the last long pause is surely
    // past and not just on the edge.
    for (int i = 0; i < 2 * DataWatch::SpanMs / S + 10; ++i) {
        t += S;
        w.record(t, Epoch + t);
    }
    EXPECT_EQ(w.limitMs(), 10 * S);
}

struct SilenceCase {
    const char* name;
    std::int64_t ms;
    const char* text;
    // Milliseconds from ms until the text reads differently.
    std::int64_t untilChange;
};

class Silence : public testing::TestWithParam<SilenceCase> {};

// The text must hold up to one millisecond before untilChange and differ exactly there: 12400 ms
// reads "12 s" for 599 ms more and changes at 13000.
TEST_P(Silence, ReadsRoundedDownToItsLargestUnit) {
    const SilenceCase& c = GetParam();
    EXPECT_EQ(silenceText(c.ms), c.text);
    EXPECT_EQ(untilSilenceTextChanges(c.ms), c.untilChange);
    EXPECT_NE(silenceText(c.ms + c.untilChange), c.text);
    EXPECT_EQ(silenceText(c.ms + c.untilChange - 1), c.text);
}

// Minutes run to just under an hour, but hours do not stop at 24: a day and a half is still "36
// h". At four days and five hours the unit is days, so the next change is 24 - 5 = 19 hours off.
INSTANTIATE_TEST_SUITE_P(
    Cases, Silence,
    testing::Values(SilenceCase{"Nothing", 0, "0 s", S},
                    SilenceCase{"FiveSeconds", 5 * S, "5 s", S},
                    SilenceCase{"TwelveSecondsAndABit", 12 * S + 400, "12 s", 600},
                    SilenceCase{"JustUnderAMinute", Min - 1, "59 s", 1},
                    SilenceCase{"TwoMinutes", 2 * Min, "2 min", Min},
                    SilenceCase{"TwoMinutesAndAHalf", 2 * Min + 30 * S, "2 min", 30 * S},
                    SilenceCase{"JustUnderAnHour", H - 1, "59 min", 1},
                    SilenceCase{"ThreeHours", 3 * H + 10 * Min, "3 h", 50 * Min},
                    SilenceCase{"ADayAndAHalf", 36 * H, "36 h", H},
                    SilenceCase{"FourDays", 4 * 24 * H + 5 * H, "4 d", 19 * H}),
    [](const testing::TestParamInfo<SilenceCase>& p) { return std::string(p.param.name); });

} // namespace
