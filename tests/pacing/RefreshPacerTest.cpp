#include "pacing/RefreshPacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Step = RefreshPacer::Step;
using Time = RefreshPacer::Time;

// What happens at a moment. Paint: a record arrives, or the user moves the view.
// Scroll bar: a refresh of streaming records moves its range, or the user moves the view.
// Batch: records that end a batch the reader handed over.
// Count: only the count changed, or something beside it.
enum class Input { Record, Batch, User, Count, Other };

struct Event {
    int ms;
    Input input;
};

std::vector<Event> at(int ms, Input input) {
    return {{ms, input}};
}

// n events from `from` on, `gap` ms apart (rounded to whole ms, as the clock reads).
std::vector<Event> paced(Input input, int from, double gap, int n) {
    std::vector<Event> events;
    for (int i = 0; i < n; ++i)
        events.push_back({from + static_cast<int>(std::lround(i * gap)), input});
    return events;
}

std::vector<Event> join(std::initializer_list<std::vector<Event>> parts) {
    std::vector<Event> events;
    for (const auto& part : parts)
        events.insert(events.end(), part.begin(), part.end());
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.ms < b.ms; });
    return events;
}

// One kind of pacing as its caller drives it: the question an event asks, and the report
// after acting.
struct Caller {
    std::function<Step(RefreshPacer&, Time, Input)> ask;
    std::function<void(RefreshPacer&, Time)> report;
};

enum class Kind { Paint, ScrollBar, Count };

Caller callerOf(Kind kind) {
    switch (kind) {
    case Kind::Paint: {
        auto count = std::make_shared<std::size_t>(0);
        return {[count](RefreshPacer& p, Time now, Input in) {
                    if (in == Input::Record) return p.recordsAppended(now, ++*count);
                    if (in == Input::Batch) return p.batchAppended(now, ++*count);
                    return p.repaintWanted(now);
                },
                [](RefreshPacer& p, Time now) { p.painted(now); }};
    }
    case Kind::ScrollBar:
        return {[](RefreshPacer& p, Time now, Input in) {
                    return in == Input::User ? Step::now() : p.barSyncDue(now);
                },
                [](RefreshPacer& p, Time now) { p.barSynced(now); }};
    case Kind::Count:
        return {
            [](RefreshPacer& p, Time now, Input in) { return p.countDue(now, in == Input::Count); },
            [](RefreshPacer& p, Time now) { p.countShown(now); }};
    }
    return {};
}

// Plays the events as the caller does, a simulated timer standing for its wake-up timer
// (it fires before any later event); returns the moments the caller acted.
std::vector<int> play(Kind kind, const std::vector<Event>& events) {
    const Caller caller = callerOf(kind);
    RefreshPacer pacer;
    const Time unarmed{-1}; // the events' times are never negative
    Time timer = unarmed;
    std::vector<int> acted;
    const auto act = [&](Time now) {
        caller.report(pacer, now);
        timer = unarmed;
        acted.push_back(static_cast<int>(now.count()));
    };
    for (const Event& e : events) {
        const Time now{e.ms};
        if (timer != unarmed && timer < now) act(timer);
        const Step step = caller.ask(pacer, now, e.input);
        if (step.kind == Step::Now)
            act(now);
        else if (step.kind == Step::Wake)
            timer = step.at;
    }
    if (timer != unarmed) act(timer);
    return acted;
}

struct Case {
    std::string name;
    Kind kind;
    std::vector<Event> events;
    std::vector<int> acted; // when the caller paints, syncs or shows
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

class RefreshPacerTest : public testing::TestWithParam<Case> {};

TEST_P(RefreshPacerTest, ActsAtTheseMoments) {
    const Case& c = GetParam();
    EXPECT_EQ(play(c.kind, c.events), c.acted);
}

const Input Record = Input::Record, Batch = Input::Batch, User = Input::User, Count = Input::Count,
            Other = Input::Other;

INSTANTIATE_TEST_SUITE_P(
    Paint, RefreshPacerTest,
    testing::Values(
        Case{"LoneRecordPaintsAtOnce", Kind::Paint, at(1000, Record), {1000}},
        Case{"RecordsAfterPausesPaintEachAtOnce",
             Kind::Paint,
             join({at(1000, Record), at(1100, Record), at(1500, Record)}),
             {1000, 1100, 1500}},
        // 9600 baud: a record every 33.3 ms. The second of each pair shows on its arrival,
        // as the next is due after the deadline; the last one alone waits for it.
        Case{"StreamAt9600BaudPaintsOncePerTwoRecords",
             Kind::Paint,
             paced(Record, 1000, 100.0 / 3, 12),
             {1000, 1067, 1133, 1200, 1267, 1333, 1407}},
        Case{"StreamAt15msGapsPaintsOncePerThreeRecords",
             Kind::Paint,
             paced(Record, 1000, 15, 10),
             {1000, 1045, 1090, 1135}},
        Case{"FloodAt1msGapsPaintsEvery40ms",
             Kind::Paint,
             paced(Record, 1000, 1, 201),
             {1000, 1040, 1080, 1120, 1160, 1200}},
        Case{"StreamThatStopsShowsItsLastRecordsAtTheDeadline",
             Kind::Paint,
             paced(Record, 1000, 10, 4),
             {1000, 1050}},
        Case{"RecordAfterAPauseInAStreamPaintsAtOnce",
             Kind::Paint,
             join({paced(Record, 1000, 10, 4), at(1500, Record), paced(Record, 2000, 10, 3)}),
             {1000, 1050, 1500, 2000, 2050}},
        // A reader handing its batches over every 44 ms, some late by up to 14 ms: each
        // paints on arrival, however near the one before came.
        Case{"BatchesPaintEachAtOnce",
             Kind::Paint,
             join({at(1000, Batch), at(1058, Batch), at(1088, Batch), at(1132, Batch)}),
             {1000, 1058, 1088, 1132}},
        Case{"FloodBatchesPaintAsAStream",
             Kind::Paint,
             paced(Batch, 1000, 5, 25),
             {1000, 1040, 1080, 1120}},
        Case{"BatchWithinAScreenRefreshOfAUserMoveWaitsForIt",
             Kind::Paint,
             join({at(1000, User), at(1030, User), at(1040, Batch)}),
             {1000, 1030, 1046}},
        Case{"UserMovesRepaintAtMostOncePerScreenRefresh",
             Kind::Paint,
             join({at(1000, User), at(1005, User), at(1010, User), at(1030, User)}),
             {1000, 1016, 1032}},
        Case{"UserMoveTakesWaitingRecordsAlongWithin16ms",
             Kind::Paint,
             join({at(1000, Record), at(1001, Record), at(1005, User)}),
             {1000, 1016}},
        Case{"RecordJustAfterAUserMoveWaitsForTheScreenRefresh",
             Kind::Paint,
             join({at(1000, User), at(1005, Record)}),
             {1000, 1016}}),
    [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

INSTANTIATE_TEST_SUITE_P(
    ScrollBar, RefreshPacerTest,
    testing::Values(
        Case{"FirstStreamRefreshSyncsAtOnce", Kind::ScrollBar, at(1000, Record), {1000}},
        Case{"StreamSyncsAtMostOncePerSecond",
             Kind::ScrollBar,
             paced(Record, 1000, 40, 51),
             {1000, 2000, 3000}},
        Case{"SyncOwedWhenAStreamStopsWakesAfterTheSecond",
             Kind::ScrollBar,
             paced(Record, 1000, 40, 3),
             {1000, 2080}},
        Case{"StreamRefreshAfterTheSecondTakesTheOwedSyncAlong",
             Kind::ScrollBar,
             join({paced(Record, 1000, 40, 2), at(2050, Record)}),
             {1000, 2050}},
        Case{"UserMoveSyncsAtOnceAndStartsTheSecondAgain",
             Kind::ScrollBar,
             join({paced(Record, 1000, 40, 2), at(1500, User), at(1540, Record)}),
             {1000, 1500, 2580}}),
    [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Count, RefreshPacerTest,
    testing::Values(Case{"FirstCountShowsAtOnce", Kind::Count, at(1000, Count), {1000}},
                    Case{"StreamedCountShowsAtMostEvery250msAndTheLastAfterItStops",
                         Kind::Count,
                         paced(Count, 1000, 40, 26),
                         {1000, 1280, 1560, 1840, 2190}},
                    Case{"OtherChangeShowsAtOnceAmidCounts",
                         Kind::Count,
                         join({at(1000, Count), at(1100, Count), at(1200, Other), at(1300, Count)}),
                         {1000, 1200, 1550}},
                    Case{"CountAfterAQuietSpellShowsAtOnce",
                         Kind::Count,
                         join({at(1000, Count), at(1600, Count)}),
                         {1000, 1600}}),
    [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

} // namespace
