#pragma once

#include <functional>
#include <string>
#include <vector>

// Where an axis of the plot puts its labelled ticks, and what the labels say.
//
// Ticks sit at round values: multiples of 1, 2 or 5 times a power of ten for numbers; whole
// record numbers; whole milliseconds, seconds, minutes, hours or days of the local time for
// arrival times. Of the steps whose labels fit, the finest that leaves each label room to
// breathe (and at most MostTicks of them) is taken; failing that, the coarsest whose labels
// just do not touch; failing that, the axis's two ends are labelled. So an axis whose length
// holds two labels side by side (length >= size + gap) always gets at least two, for any
// range lo < hi, however small, large or negative. Labels carry just the digits that tell
// neighbours apart, and never two the same.

struct AxisTick {
    double position; // on the axis: a value, a record's position, milliseconds since the epoch
    double at;       // pixels from the axis's low end
    std::string label;
};

// The room an axis gives its labels.
struct TickRoom {
    double length = 0; // pixels from the axis's low end to its high end
    double beyond = 0; // how far past either end a label may reach
    double gap = 4;    // the least pixels between neighbouring labels
    // A label's size along the axis: its height on a vertical axis, its width on a horizontal.
    std::function<double(const std::string&)> size;
};

constexpr int MostTicks = 6;

// A value axis over [lo, hi] (lo < hi, finite; lo == hi yields at most one tick).
std::vector<AxisTick> valueTicks(double lo, double hi, const TickRoom& room);

// A record-number axis over positions [lo, hi): record n (counted from 1) sits at n - 0.5.
// Only whole record numbers are labelled, so a range that holds one record has one tick.
std::vector<AxisTick> recordTicks(double lo, double hi, const TickRoom& room);

// An arrival-time axis over [lo, hi] milliseconds since the epoch, labelled in local time
// ("09:30", "09:30:15", "09:30:15.2", "2026-12-16"). Not thread-safe (local time).
std::vector<AxisTick> timeTicks(double lo, double hi, const TickRoom& room);

// The range an automatic lane shows for values from min to max (min <= max, finite): a little
// wider than the values, so that no trace runs along the lane's border, and never empty.
struct ValueSpan {
    double lo, hi;
};
ValueSpan automaticSpan(double min, double max);

// The text of a number on a value axis with the digits that tell it from a neighbour `step`
// away: fixed decimals while they stay short, else an exponent.
std::vector<std::string> numberLabels(const std::vector<double>& values, double step);
