#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

// When the record view repaints, when its scroll bar follows it and when the status bar's
// count changes. It only decides: the caller paints, syncs or shows, and keeps one wake-up
// timer per kind that it arms at the times it is given. Every call takes the time, read from
// one monotonic clock, so the rules are tested without waiting. Plain C++, no Qt.
//
// The rules:
// - Paint. A record after a pause (the first, or one NewsDelay or more after the one before)
//   shows at the next screen refresh: at once when the last paint is RefreshDelay or more
//   ago, else RefreshDelay after it. Records that keep coming (less than NewsDelay apart)
//   wait for those that follow: they show at most NewsDelay after the first one not yet
//   shown, together with all that arrived by then: a steady stream repaints at most 25 times
//   a second. An arrival shows them at once when the next one, expected after the same gap
//   as the last two, would come after that deadline: waiting would gather nothing, and a
//   flood keeps the timer from its turn. Records that end a batch handed over whole (the
//   reader gathers the line's bytes for a while before it hands them on) have no more coming
//   to wait for: they show at the next screen refresh, unless the arrival before is less
//   than half a NewsDelay ago (a flood's batches), when they count as a stream's. What the user
//   does (scrolling, Clear, View Extra) repaints at the next screen refresh, taking waiting records
//   along.
// - Scroll bar. The user's moves sync it at once (no question asked). While records stream
//   it syncs at most once a BarSyncInterval: a sync owed wakes BarSyncInterval + 2 NewsDelay
//   after the last, late enough for a refresh of streaming records to take it along first.
// - Count. A change beside the count (the first show, a selection, the modified flag, the
//   connection) shows at once. While only the count changes it shows at most once a
//   CountInterval; the count owed wakes CountCatchUp after that interval ends, late enough
//   for a refresh of streaming records to show it first, so the last count always shows.
//
// Each question answers with a Step. Now: do it now, then report it (painted, barSynced,
// countShown), which also ends any wake of that kind. Wake: (re)arm that kind's timer to fire
// at `at`; when it fires, do it and report it. Nothing: a wake already armed covers it.
// A Now is not taken as done until it is reported.
//
// Use for the count panel (the caller compares what it would show with what it shows):
//   if (state == shown) return;
//   const RefreshPacer::Time now = clock();
//   const RefreshPacer::Step step = m_pacer.countDue(now, shown && state.sameFlags(*shown));
//   if (step.kind == RefreshPacer::Step::Wake) countTimer.start(step.at - now);
//   if (step.kind != RefreshPacer::Step::Now) return;
//   countTimer.stop();
//   m_pacer.countShown(now);
//   ... show state ...
// with the count timer's timeout calling the same function again (it answers Now by then).
class RefreshPacer {
  public:
    // A moment on the caller's monotonic clock, since its epoch.
    using Time = std::chrono::milliseconds;

    static constexpr Time RefreshDelay{16}; // one screen refresh: the pace for the user
    static constexpr Time NewsDelay{40};    // the longest a streamed record waits to show
    // A scroll bar or count repaint costs more than a new row: they follow a stream slower.
    static constexpr Time BarSyncInterval{1000};
    static constexpr Time CountInterval{250};
    static constexpr Time CountCatchUp{100};

    struct Step {
        enum Kind { Nothing, Now, Wake };
        Kind kind = Nothing;
        Time at{}; // Wake only: when the timer is to fire

        static Step nothing() { return {}; }
        static Step now() { return {Now, Time{}}; }
        static Step wake(Time t) { return {Wake, t}; }
    };

    // The clock this program reads: steady, in milliseconds.
    static Time steadyNow();

    // Paint.
    // Records were appended; `count` is how many the view holds now: a count other than at
    // the last call marks an arrival, the same count only asks whether it is time to show.
    Step recordsAppended(Time now, std::size_t count);
    // As recordsAppended, for records that end a batch: no more are on their way.
    Step batchAppended(Time now, std::size_t count);
    // The view moved or its lines changed: paint at the next screen refresh.
    Step repaintWanted(Time now);
    // The caller painted, with the waiting records if any: none wait now, the wake is over.
    void painted(Time now);
    // Appended records wait for their paint.
    bool newsPending() const { return m_newsSince.has_value(); }

    // Scroll bar.
    // Streaming records moved the view's range.
    Step barSyncDue(Time now);
    // The caller synced the bar (for any reason): the wake is over.
    void barSynced(Time now);

    // Count.
    // What the status bar would show differs from what it shows; onlyCount: nothing but
    // the count changed.
    Step countDue(Time now, bool onlyCount);
    // The caller showed the status bar's state: the wake is over.
    void countShown(Time now);

  private:
    std::optional<Time> m_lastPaint;
    std::optional<Time> m_paintWake;
    std::optional<Time> m_newsSince; // the first arrival not yet shown
    std::optional<Time> m_lastArrival;
    std::size_t m_arrivedCount = 0;

    std::optional<Time> m_lastBarSync;
    std::optional<Time> m_barWake;

    std::optional<Time> m_lastCountShown;
    std::optional<Time> m_countWake;
};
