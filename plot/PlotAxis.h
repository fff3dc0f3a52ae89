#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class RecordSource;
class ValueSummary;

// The plot's horizontal axis: which records each pixel column covers, and back.
//
// A record sits at a position on the axis: record i at i + 0.5 on a record-number axis (it
// owns [i, i + 1)), or at its arrival time in milliseconds on an arrival-time axis. The axis
// shows positions [lo, hi) over `width` pixel columns. Arrival times are expected to rise;
// when the clock was set back they do not, and the axis then still places every record in
// exactly one column, columns in record order (a column's records are found by binary
// search and clamped so that no column starts before the one left of it).
enum class AxisKind { RecordNumber, ArrivalTime };

struct AxisView {
    AxisKind kind = AxisKind::RecordNumber;
    double lo = 0;
    double hi = 1;
    int width = 1;

    double pixelOf(double position) const { return (position - lo) / (hi - lo) * width; }
    double positionAt(double pixel) const { return lo + pixel / width * (hi - lo); }
};

// Arrival time when the first and last of `count` records have one, else record number.
AxisKind axisKindFor(const RecordSource& store, std::size_t count);

double positionOf(const RecordSource& store, AxisKind kind, std::size_t record);

// The least span an arrival-time axis shows, in ms: room for two labelled ticks however close
// the records came.
constexpr double LeastTimeSpan = 20;

// The positions the first `count` records span: [first, last] widened to at least one unit
// (LeastTimeSpan on an arrival-time axis).
// A lane's fixed range, as a user typed it or a settings file holds it: nothing unless both ends
// are finite, low < high, and the span is at least MinRangeSpan of their size (room for ticks
// between them).
constexpr double MinRangeSpan = 1e-9;
std::optional<std::pair<double, double>> laneRangeFrom(double low, double high);

struct Extent {
    double lo, hi;
};
Extent extentOf(const RecordSource& store, AxisKind kind, std::size_t count);

// The first record whose position is at or after `position` (count when none is).
std::size_t firstRecordFrom(const RecordSource& store, AxisKind kind, std::size_t count,
                            double position);

// width + 1 record indices, non-decreasing: column c draws records [bounds[c], bounds[c+1]).
// Bounds other than the outer two are rounded to the nearest multiple of `alignment` (1:
// none), which moves a record by less than a column when alignment is well under the
// records per column, and lets the summary answer from whole blocks.
std::vector<std::size_t> columnBounds(const RecordSource& store, std::size_t count,
                                      const AxisView& view, std::size_t alignment = 1);

// The alignment columnBounds can take at this view without moving a record more than half
// a column: a block size of the summary of at most the records per column, or 1.
std::size_t boundsAlignment(const ValueSummary& summary, const std::vector<std::size_t>& bounds);

// The record a pointer at pixel x picks, as hover and click see it:
// - a column that covers several records: the one holding the column's largest value in
//   lane `value` when nearTop, else its smallest (a spike is what the eye goes to); the
//   column's first record when that lane has only gaps there;
// - a column with one record: that record;
// - an empty column: on a record-number axis the record owning the position; on an
//   arrival-time axis the nearest record within `reach` pixels;
// nothing when there is no record there.
std::optional<std::size_t> pickRecord(const ValueSummary& summary, const AxisView& view,
                                      const std::vector<std::size_t>& bounds, double x, int value,
                                      bool nearTop, double reach = 8);
