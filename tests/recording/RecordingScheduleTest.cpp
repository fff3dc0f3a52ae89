#include "recording/RecordingSchedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::int64_t Never = RecordingSchedule::Never;
constexpr std::size_t Batch = RecordingSchedule::BatchBytes;

struct Step {
    enum Kind { Queued, Taken, Written, Streaming, Synced, Failed } kind;
    std::int64_t at = 0;
    std::size_t bytes = 64;
};
Step queued(std::int64_t at, std::size_t bytes = 64) {
    return {Step::Queued, at, bytes};
}
Step failed(std::int64_t at) {
    return {Step::Failed, at};
}
Step streaming(std::int64_t at) {
    return {Step::Streaming, at};
}
const Step taken{Step::Taken};
const Step written{Step::Written};
const Step synced{Step::Synced};

void play(RecordingSchedule& s, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::Queued:
            s.queued(step.at, step.bytes);
            break;
        case Step::Taken:
            s.taken();
            break;
        case Step::Written:
            s.written();
            break;
        case Step::Streaming:
            s.streaming(step.at);
            break;
        case Step::Synced:
            s.synced();
            break;
        case Step::Failed:
            s.failed(step.at);
            break;
        }
    }
}

struct MomentCase {
    const char* name;
    std::int64_t syncInterval;
    std::int64_t retryInterval;
    std::vector<Step> steps;
    std::int64_t writeAt, syncAt, retryAt;
};

void PrintTo(const MomentCase& c, std::ostream* os) {
    *os << c.name;
}

class Moments : public testing::TestWithParam<MomentCase> {};

TEST_P(Moments, FollowFromWhatHappened) {
    const MomentCase& c = GetParam();
    RecordingSchedule s(c.syncInterval, c.retryInterval);
    play(s, c.steps);
    EXPECT_EQ(s.writeAt(), c.writeAt);
    EXPECT_EQ(s.syncAt(), c.syncAt);
    EXPECT_EQ(s.retryAt(), c.retryAt);
    EXPECT_EQ(s.isPaused(), c.retryAt != Never);
    EXPECT_EQ(s.wakeAt(), std::min({c.writeAt, c.syncAt, c.retryAt}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Moments,
    testing::Values(
        MomentCase{"NothingQueuedNothingDue", 1000, 3000, {}, Never, Never, Never},
        MomentCase{"TheFirstRecordIsWrittenAfter100msAndSyncedAfter500ms",
                   1000,
                   3000,
                   {queued(1000)},
                   1100,
                   1500,
                   Never},
        MomentCase{"LaterRecordsShareTheFirstOnesMoments",
                   1000,
                   3000,
                   {queued(1000), queued(1050), queued(1099)},
                   1100,
                   1500,
                   Never},
        MomentCase{"AShortSyncIntervalBringsTheWriteForward",
                   100,
                   3000,
                   {queued(1000)},
                   1050,
                   1050,
                   Never},
        MomentCase{"ALongSyncIntervalLeavesHalfASecondForTheDisk",
                   60000,
                   3000,
                   {queued(1000)},
                   1100,
                   60500,
                   Never},
        MomentCase{
            "ASyncIntervalBelowTheLeastIsTheLeast", 10, 3000, {queued(1000)}, 1050, 1050, Never},
        MomentCase{
            "ASyncIntervalAboveTheMostIsTheMost", 600000, 3000, {queued(1000)}, 1100, 60500, Never},
        MomentCase{"AFullBatchIsWrittenAtOnce",
                   1000,
                   3000,
                   {queued(1000, Batch - 10), queued(1020, 10)},
                   1000,
                   1500,
                   Never},
        MomentCase{"RecordsQueuedDuringAWriteKeepTheirOwnMoment",
                   1000,
                   3000,
                   {queued(1000), taken, queued(1080), written},
                   1180,
                   1500,
                   Never},
        MomentCase{"WrittenButNotSyncedStillOwesTheSync",
                   1000,
                   3000,
                   {queued(1000), taken, written},
                   Never,
                   1500,
                   Never},
        MomentCase{"ASyncCoversOnlyWhatWasWritten",
                   1000,
                   3000,
                   {queued(1000), taken, queued(1080), written, synced},
                   1180,
                   1580,
                   Never},
        MomentCase{"WrittenAndSyncedLeavesNothingDue",
                   1000,
                   3000,
                   {queued(1000), taken, written, synced},
                   Never,
                   Never,
                   Never},
        MomentCase{"AFailureWaitsForTheRetry",
                   1000,
                   3000,
                   {queued(1000), taken, failed(1100)},
                   Never,
                   Never,
                   4100},
        MomentCase{"RecordsQueuedWhilePausedWaitForTheRetry",
                   1000,
                   3000,
                   {queued(1000), taken, failed(1100), queued(2000)},
                   Never,
                   Never,
                   4100},
        MomentCase{"ARetryThatFailsWaitsAgain",
                   1000,
                   3000,
                   {queued(1000), taken, failed(1100), taken, failed(4100)},
                   Never,
                   Never,
                   7100},
        MomentCase{"ARetryThatWorksOwesTheSyncAtOnce",
                   1000,
                   3000,
                   {queued(1000), taken, failed(1100), queued(2000), taken, written},
                   Never,
                   1500,
                   Never},
        MomentCase{"ARetryThatWorksAndSyncsEndsThePause",
                   1000,
                   3000,
                   {queued(1000), taken, failed(1100), queued(2000), taken, written, synced},
                   Never,
                   Never,
                   Never},
        MomentCase{"AShortRetryIntervalRetriesSoon",
                   1000,
                   50,
                   {queued(1000), taken, failed(1100)},
                   Never,
                   Never,
                   1150}),
    [](const testing::TestParamInfo<MomentCase>& p) { return std::string(p.param.name); });

struct WakeCase {
    const char* name;
    std::vector<Step> before;
    Step record;
    bool wakes;
};

void PrintTo(const WakeCase& c, std::ostream* os) {
    *os << c.name;
}

class Wake : public testing::TestWithParam<WakeCase> {};

TEST_P(Wake, OnlyWhenTheNextMomentComesSooner) {
    const WakeCase& c = GetParam();
    RecordingSchedule s;
    play(s, c.before);
    EXPECT_EQ(s.queued(c.record.at, c.record.bytes), c.wakes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Wake,
    testing::Values(
        WakeCase{"TheFirstRecordWakesTheWriter", {}, queued(1000), true},
        WakeCase{"TheNextRecordsDoNot", {queued(1000)}, queued(1010), false},
        WakeCase{"FillingABatchDoes", {queued(1000, Batch - 1)}, queued(1010, 1), true},
        WakeCase{"ABatchAlreadyFullDoesNotAgain", {queued(1000, Batch)}, queued(1010), false},
        WakeCase{"ARecordAfterAWriteWakesForItsOwnWrite",
                 {queued(1000), taken, written},
                 queued(1200),
                 true},
        WakeCase{"ARecordJustBeforeAPendingSyncGoesWithIt",
                 {queued(1000), taken, written},
                 queued(1450),
                 false},
        WakeCase{"ARecordOfAStreamWaitsForTheWritersReturn",
                 {queued(1000), taken, written, streaming(1100)},
                 queued(1150),
                 false},
        WakeCase{"ARecordAfterAReturnThatFoundNothingWaitsForTheNextReturn",
                 {queued(1000), taken, written, streaming(1100), taken},
                 queued(1250),
                 false},
        WakeCase{"ARecordAfterTwoReturnsThatFoundNothingWakesForItsOwnWrite",
                 {queued(1000), taken, written, streaming(1100), taken, taken},
                 queued(1350),
                 true},
        WakeCase{
            "NothingWakesWhilePaused", {queued(1000), taken, failed(1100)}, queued(1200), false}),
    [](const testing::TestParamInfo<WakeCase>& p) { return std::string(p.param.name); });

TEST(Stream, TheWriterComesBackOneWriteDelayAfterWritingUntilTwoReturnsFindNothing) {
    RecordingSchedule s;
    play(s, {queued(1000), taken, written, streaming(1100)});
    EXPECT_EQ(s.wakeAt(), 1200); // before the sync at 1500
    s.queued(1150, 64);
    EXPECT_EQ(s.wakeAt(), 1200); // the record goes with the return, 50 ms before its bound
    play(s, {taken, written, streaming(1200), taken}); // the next return finds nothing
    EXPECT_EQ(s.streamAt(), 1400);
    s.queued(1350, 64); // a batch, 200 ms after the last: it goes with that return
    EXPECT_EQ(s.wakeAt(), 1400);
    play(s, {taken, written, streaming(1400), taken, taken}); // the records stopped
    EXPECT_EQ(s.streamAt(), Never);
    EXPECT_EQ(s.wakeAt(), 1500); // the sync of what came since 1000
}

class Bounds : public testing::TestWithParam<std::int64_t> {};

// Whatever the interval, the planned moments leave room within the promised bounds.
TEST_P(Bounds, AreKeptWithRoomToSpare) {
    const std::int64_t interval = GetParam();
    RecordingSchedule s(interval);
    s.queued(5000, 64);
    EXPECT_LE(s.writeAt() + 50, 5000 + RecordingSchedule::WriteBound);
    EXPECT_LE(s.syncAt() + 50, 5000 + interval);
    EXPECT_LE(s.writeAt(), s.syncAt());
}

INSTANTIATE_TEST_SUITE_P(Intervals, Bounds,
                         testing::Values(100, 101, 150, 250, 999, 1000, 5000, 60000),
                         [](const testing::TestParamInfo<std::int64_t>& p) {
                             return "SyncEvery" + std::to_string(p.param) + "ms";
                         });

} // namespace
