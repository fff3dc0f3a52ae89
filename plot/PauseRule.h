#pragma once

#include "plot/PlotAxis.h"

#include <cstddef>
#include <limits>

class RecordSource;

// Where the trace breaks on an arrival-time axis: between neighbouring records that came more
// than `longestStep` ms apart, a pause on the line that a straight line would hide. What counts
// as a pause follows the records' own pace: StepsPerPause typical steps (typicalStep), and
// never less than MinPauseMs. On a record-number axis nothing is a pause: records without
// times only say their order.
struct PauseRule {
    static constexpr double StepsPerPause = 5;
    // The line reader hands records on in batches, about every 44 ms. Where the line's pace
    // cannot spread a batch's records over the time they took (a pseudo-terminal, an adapter
    // faster than its baud rate), they share one time, and the holes between batches are the
    // reader's, not the instrument's.
    static constexpr double MinPauseMs = 100;
    // How typicalStep samples the records.
    static constexpr std::size_t ContextRecords = 1024;
    static constexpr std::size_t RunRecords = 16;
    static constexpr std::size_t Runs = 31;

    double longestStep = std::numeric_limits<double>::infinity();

    // Whether the trace breaks between records at these axis positions (`from` first).
    bool breaksBetween(double from, double to) const { return to - from > longestStep; }
};

// The rule for the records around [from, to) of the first `count` records on a `kind` axis.
// Reads the arrival times of a few dozen records whatever the range holds.
PauseRule pauseRuleFor(const RecordSource& store, AxisKind kind, std::size_t count,
                       std::size_t from, std::size_t to);

// The typical step between neighbouring records' arrival times around records [from, to)
// (widened to at least PauseRule::ContextRecords of the first `count`), in ms: the median of the
// mean step of a few evenly spread runs of up to RunRecords records. The runs are spread by record,
// not by time, so a pause, which holds no records, falls in few of them and is outvoted; a run's
// mean sees steps finer than the millisecond. 0 with fewer than two records.
double typicalStep(const RecordSource& store, std::size_t count, std::size_t from, std::size_t to);
