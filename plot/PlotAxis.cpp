/*
 * Maps records to axis positions and pixel columns, and a pointer back to a record. The axis kind
 * decides what a position means, and firstRecordFrom turns a position into a record index.
 * columnBounds calls it at each column edge to cut the records into columns. pickRecord indexes
 * those bounds by pixel, so it must get the bounds made for the same view.
 */
#include "plot/PlotAxis.h"

#include "filter/RecordSource.h"
#include "plot/ValueSummary.h"

#include <algorithm>
#include <cmath>

std::optional<std::pair<double, double>> laneRangeFrom(double low, double high) {
    if (!std::isfinite(low) || !std::isfinite(high) || !(low < high)) return std::nullopt;
    // The span is measured against the larger end: 1e9 to 1e9 + 0.5 is refused, as it would need a
    // span of about 1.
    if (high - low < MinRangeSpan * std::max(std::abs(low), std::abs(high))) return std::nullopt;
    return std::make_pair(low, high);
}

AxisKind axisKindFor(const RecordSource& store, std::size_t count) {
    // A zero arrival time counts as having none. Only the two end records are looked at, so the
    // cost does not grow with count.
    return count > 0 && store.arrivalTime(0) != 0 && store.arrivalTime(count - 1) != 0
               ? AxisKind::ArrivalTime
               : AxisKind::RecordNumber;
}

double positionOf(const RecordSource& store, AxisKind kind, std::size_t record) {
    return kind == AxisKind::RecordNumber ? static_cast<double>(record) + 0.5
                                          : static_cast<double>(store.arrivalTime(record));
}

Extent extentOf(const RecordSource& store, AxisKind kind, std::size_t count) {
    if (count == 0) return {0, 1};
    if (kind == AxisKind::RecordNumber) return {0, static_cast<double>(count)};
    const double first = positionOf(store, kind, 0);
    const double last = positionOf(store, kind, count - 1);
    const double lo = std::min(first, last);
    // The extra 1 keeps the last record inside the half-open range. Times 1000 to 1005 give 1000
    // to 1020 through LeastTimeSpan. Taking min and max of the ends keeps lo below hi when the
    // clock was set back.
    return {lo, std::max(std::max(first, last) + 1, lo + LeastTimeSpan)};
}

std::size_t firstRecordFrom(const RecordSource& store, AxisKind kind, std::size_t count,
                            double position) {
    if (kind == AxisKind::RecordNumber) {
        // Catches negative positions before the cast to an unsigned index. Beyond it, 2.5 gives
        // record 2, which sits exactly there, and 2.6 gives record 3.
        if (position <= 0.5) return 0;
        return std::min(count, static_cast<std::size_t>(std::ceil(position - 0.5)));
    }
    // A binary search that ends on some index however the times run.
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (static_cast<double>(store.arrivalTime(mid)) < position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::vector<std::size_t> columnBounds(const RecordSource& store, std::size_t count,
                                      const AxisView& view, std::size_t alignment) {
    const auto width = static_cast<std::size_t>(std::max(view.width, 1));
    std::vector<std::size_t> bounds(width + 1);
    for (std::size_t c = 0; c <= width; ++c)
        bounds[c] =
            firstRecordFrom(store, view.kind, count, view.positionAt(static_cast<double>(c)));
    // Rounds the inner bounds to the nearest multiple: with alignment 32, 47 becomes 32 and 50
    // becomes 64. The outer two stay exact, and the clamp to them keeps records outside the view
    // from being drawn.
    if (alignment > 1)
        for (std::size_t c = 1; c < width; ++c)
            bounds[c] = std::clamp((bounds[c] + alignment / 2) / alignment * alignment, bounds[0],
                                   bounds[width]);
    // Callers subtract neighbouring bounds as unsigned numbers, so a falling pair would wrap to a
    // huge count.
    for (std::size_t c = 1; c <= width; ++c)
        bounds[c] = std::max(bounds[c], bounds[c - 1]);
    return bounds;
}

std::size_t boundsAlignment(const ValueSummary& summary, const std::vector<std::size_t>& bounds) {
    const std::size_t columns = bounds.size() - 1;
    // An average over the view: 64000 records in 800 columns make 80 per column, which allows
    // blocks of 32 but not 256. bounds must hold at least one entry.
    const std::size_t perColumn =
        (bounds.back() - bounds.front()) / std::max<std::size_t>(columns, 1);
    return summary.alignmentAtMost(perColumn);
}

std::optional<std::size_t> pickRecord(const ValueSummary& summary, const AxisView& view,
                                      const std::vector<std::size_t>& bounds, double x, int value,
                                      bool nearTop, double reach) {
    const std::size_t count = summary.count();
    // Keeping x below the width also keeps column + 1 within bounds.
    if (count == 0 || x < 0 || x >= view.width) return std::nullopt;
    const auto column = static_cast<std::size_t>(x);
    const std::size_t from = bounds[column], to = bounds[column + 1];
    if (to - from == 1) return from;
    if (to > from) {
        const std::size_t r = summary.extremeRecord(value, from, to, nearTop);
        return r == ValueSummary::npos ? from : r;
    }
    // The column is empty, as happens when zoomed in so far that one record spans several pixels.
    // On a record-number axis, position 7.3 belongs to record 7.
    const double position = view.positionAt(x);
    if (view.kind == AxisKind::RecordNumber) {
        if (position < 0 || position >= static_cast<double>(count)) return std::nullopt;
        return static_cast<std::size_t>(position);
    }
    const RecordSource& store = summary.source();
    const std::size_t after = firstRecordFrom(store, view.kind, count, position);
    std::optional<std::size_t> best;
    double bestDistance = reach;
    for (std::size_t r : {after - 1, after}) { // after - 1 wraps when after is 0
        if (r >= count) continue;
        const double distance = std::abs(view.pixelOf(positionOf(store, view.kind, r)) - x);
        // A record exactly reach pixels away still counts, and of two equally near ones the later
        // wins.
        if (distance <= bestDistance) {
            best = r;
            bestDistance = distance;
        }
    }
    return best;
}
