/*
 * Estimates the records' pace from sampled arrival times and turns it into the longest step the
 * trace is drawn across.
 */
#include "plot/PauseRule.h"

#include "filter/RecordSource.h"

#include <algorithm>
#include <array>

double typicalStep(const RecordSource& store, std::size_t count, std::size_t from, std::size_t to) {
    constexpr std::size_t ContextRecords = PauseRule::ContextRecords;
    constexpr std::size_t RunRecords = PauseRule::RunRecords;
    constexpr std::size_t Runs = PauseRule::Runs;
    to = std::min(to, count);
    from = std::min(from, to);
    std::size_t lo = from, hi = to;
    // Centres a window on the range, then shifts it back at the end: of 5000 records, 4900 to 4900
    // first gives 4388 to 5000, then 3976 to 5000.
    if (hi - lo < ContextRecords) {
        const std::size_t middle = lo + (hi - lo) / 2;
        lo = middle - std::min(middle, ContextRecords / 2);
        hi = std::min(count, lo + ContextRecords);
        lo = hi - std::min(hi, ContextRecords);
    }
    if (hi - lo < 2) return 0;
    // Runs short enough that most of them miss any one pause even among few records.
    const std::size_t run = std::max<std::size_t>(1, std::min(RunRecords, (hi - lo - 1) / 4));
    // The last run ends on record hi - 1. Ten records from 0 give runs of 2 steps, lastStart 7 and
    // 8 runs.
    const std::size_t lastStart = hi - 1 - run;
    const std::size_t runs = std::min(Runs, lastStart - lo + 1);
    std::array<double, Runs> steps{};
    for (std::size_t k = 0; k < runs; ++k) {
        // Two records leave a single run, where runs - 1 would divide by zero.
        const std::size_t start = runs == 1 ? lo : lo + (lastStart - lo) * k / (runs - 1);
        steps[k] = static_cast<double>(store.arrivalTime(start + run) - store.arrivalTime(start)) /
                   static_cast<double>(run);
    }
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(runs / 2);
    std::nth_element(steps.begin(), middle, steps.begin() + static_cast<std::ptrdiff_t>(runs));
    return *middle;
}

PauseRule pauseRuleFor(const RecordSource& store, AxisKind kind, std::size_t count,
                       std::size_t from, std::size_t to) {
    if (kind != AxisKind::ArrivalTime) return {};
    const double step = typicalStep(store, count, from, to);
    // A typical step of 10 ms gives 50 and is raised to 100; one of 40 ms gives 200.
    return {std::max(PauseRule::StepsPerPause * step, PauseRule::MinPauseMs)};
}
