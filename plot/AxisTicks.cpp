#include "plot/AxisTicks.h"

#include "reception/ArrivalTime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

constexpr double Airy = 1.5;               // labels apart by half again their size: room to breathe
constexpr std::size_t MostCandidates = 60; // a finer step has too many ticks to be a choice
constexpr double DayMs = 86400e3;

using Labeller =
    std::function<std::vector<std::string>(const std::vector<double>& positions, double step)>;
// The first and last positions in [from, to] that an axis labels when no step will do.
using Ends = std::function<std::vector<double>(double from, double to)>;

// Halves first, so that a range across the whole of double's span does not overflow.
double halfSpan(double lo, double hi) {
    return hi / 2 - lo / 2;
}

// The power of ten of x's leading digit. The nudge keeps an exact power (1000, 0.001) on its
// own power when log10 comes out a hair below it.
int leadingPower(double x) {
    return static_cast<int>(std::floor(std::log10(x) + 1e-9));
}

// The positions p in [lo, hi] where (p + offset) / step is whole.
std::vector<double> multiples(double lo, double hi, double step, double offset) {
    const double first = std::ceil((lo + offset) / step - 1e-9);
    const double last = std::floor((hi + offset) / step + 1e-9);
    std::vector<double> positions;
    if (!(last - first < static_cast<double>(MostCandidates))) return positions;
    // Counted whole: past 2^53 a double k + 1 is k again.
    const auto n = static_cast<int>(last - first);
    for (int i = 0; i <= n; ++i)
        positions.push_back((first + i) * step - offset);
    return positions;
}

// The ticks at positions whose labels stay within the room.
std::vector<AxisTick> place(const std::vector<double>& positions,
                            const std::vector<std::string>& labels, double lo, double hi,
                            const TickRoom& room) {
    std::vector<AxisTick> ticks;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const double at = (positions[i] / 2 - lo / 2) / halfSpan(lo, hi) * room.length;
        const double half = room.size(labels[i]) / 2;
        if (at - half >= -room.beyond && at + half <= room.length + room.beyond)
            ticks.push_back({positions[i], at, labels[i]});
    }
    return ticks;
}

// Whether neighbouring labels keep `spread` times their size apart, plus the gap.
bool apart(const std::vector<AxisTick>& ticks, double spread, const TickRoom& room) {
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        const double sizes = (room.size(ticks[i - 1].label) + room.size(ticks[i].label)) / 2;
        if (std::abs(ticks[i].at - ticks[i - 1].at) < spread * sizes + room.gap) return false;
    }
    return true;
}

bool distinct(const std::vector<std::string>& labels) {
    for (std::size_t i = 1; i < labels.size(); ++i)
        if (labels[i] == labels[i - 1]) return false;
    return true;
}

// The ends' ticks, moved in from lo and hi so far that their labels stay inside the room.
std::vector<AxisTick> endTicks(double lo, double hi, const Ends& ends, const Labeller& label,
                               const TickRoom& room) {
    const double step = halfSpan(lo, hi) / 5; // labels that say nearly where their end is
    std::vector<double> at = ends(lo, hi);
    if (at.size() != 2) return {};
    const std::vector<std::string> first = label(at, step);
    const auto inset = [&](const std::string& text) {
        const double pixels = room.size(text) / 2 - room.beyond + 0.5; // rounding keeps it in
        return pixels > 0 ? pixels / room.length * halfSpan(lo, hi) * 2 : 0;
    };
    at = ends(lo + inset(first[0]), hi - inset(first[1]));
    if (at.size() != 2 || !(at[0] < at[1])) return {};
    return place(at, label(at, step), lo, hi, room);
}

// The choice the header describes, over steps from fine to coarse.
std::vector<AxisTick> choose(double lo, double hi, const std::vector<double>& steps, double offset,
                             const Labeller& label, const Ends& ends, const TickRoom& room) {
    std::vector<std::vector<AxisTick>> options;
    for (const double step : steps) {
        const std::vector<double> positions = multiples(lo, hi, step, offset);
        if (!positions.empty())
            options.push_back(place(positions, label(positions, step), lo, hi, room));
    }
    for (const auto& ticks : options)
        if (ticks.size() >= 2 && ticks.size() <= MostTicks && apart(ticks, Airy, room))
            return ticks;
    for (auto t = options.rbegin(); t != options.rend(); ++t)
        if (t->size() >= 2 && apart(*t, 1, room)) return *t;
    if (auto ticks = endTicks(lo, hi, ends, label, room);
        ticks.size() == 2 && apart(ticks, 1, room))
        return ticks;
    for (auto t = options.rbegin(); t != options.rend(); ++t)
        if (!t->empty()) return {t->front()};
    return {};
}

// Steps of 1, 2 and 5 times the powers of ten from `from` to `to`.
std::vector<double> niceSteps(int from, int to) {
    std::vector<double> steps;
    for (int power = from; power <= to; ++power)
        for (const double m : {1.0, 2.0, 5.0})
            steps.push_back(m * std::pow(10.0, power));
    return steps;
}

// --- local time ----------------------------------------------------------------------------

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = floorDiv(year, 400);
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// How far local time is ahead of UTC at utcMs, in milliseconds.
double localOffsetMs(double utcMs) {
    const auto second = floorDiv(static_cast<std::int64_t>(std::floor(utcMs)), 1000);
    const std::tm t = localCalendar(static_cast<std::time_t>(second));
    const std::int64_t local = daysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1),
                                             static_cast<unsigned>(t.tm_mday)) *
                                   86400 +
                               t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
    return static_cast<double>((local - second) * 1000);
}

// Levels of detail of a time label, coarse to fine.
enum TimeDetail { Date, Minutes, Seconds, Tenths, Hundredths, Thousandths };

TimeDetail detailFor(double step) {
    if (step >= DayMs) return Date;
    if (step >= 60e3) return Minutes;
    if (step >= 1e3) return Seconds;
    if (step >= 100) return Tenths;
    if (step >= 10) return Hundredths;
    return Thousandths;
}

std::string timeLabel(double utcMs, TimeDetail detail, bool withDate) {
    const auto ms = static_cast<std::int64_t>(std::floor(utcMs));
    const std::int64_t second = floorDiv(ms, 1000);
    const std::tm t = localCalendar(static_cast<std::time_t>(second));
    char text[64];
    if (detail == Date) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday);
        return text;
    }
    std::string label;
    if (withDate) {
        std::snprintf(text, sizeof text, "%02d-%02d ", t.tm_mon + 1, t.tm_mday);
        label = text;
    }
    std::snprintf(text, sizeof text, "%02d:%02d", t.tm_hour, t.tm_min);
    label += text;
    if (detail >= Seconds) {
        std::snprintf(text, sizeof text, ":%02d", t.tm_sec);
        label += text;
    }
    if (detail >= Tenths) {
        const int digits = detail - Seconds;
        std::snprintf(text, sizeof text, ".%03d", static_cast<int>(ms - second * 1000));
        label.append(text, static_cast<std::size_t>(1 + digits));
    }
    return label;
}

std::vector<std::string> timeLabels(const std::vector<double>& positions, double step) {
    std::vector<std::string> labels;
    const bool acrossDays = positions.size() > 1 && positions.back() - positions.front() >= DayMs;
    for (int detail = detailFor(step); detail <= Thousandths; ++detail)
        for (const bool withDate : {false, true}) {
            if ((detail == Date && withDate) || (acrossDays && detail != Date && !withDate))
                continue;
            labels.clear();
            for (const double p : positions)
                labels.push_back(timeLabel(p, static_cast<TimeDetail>(detail), withDate));
            if (distinct(labels)) return labels;
        }
    return labels;
}

} // namespace

std::vector<std::string> numberLabels(const std::vector<double>& values, double step) {
    double largest = 0;
    for (const double v : values)
        largest = std::max(largest, std::abs(v));
    const int stepPower = step > 0 && std::isfinite(step) ? leadingPower(step) : 0;
    const int largestPower = largest > 0 ? leadingPower(largest) : 0;
    const int decimals = std::max(0, -stepPower);
    const int wholeDigits = std::max(largestPower, 0) + 1;
    const bool fixed = decimals <= 6 && wholeDigits + decimals <= 9;
    int digits =
        fixed ? decimals : std::clamp(std::max(largestPower, stepPower) - stepPower, 0, 16);
    std::vector<std::string> labels;
    for (;; ++digits) {
        labels.clear();
        for (double v : values) {
            if (std::abs(v) < std::abs(step) * 1e-9) v = 0; // never "-0"
            char text[64];
            std::snprintf(text, sizeof text, fixed ? "%.*f" : "%.*e", digits, v);
            labels.push_back(text);
        }
        if (distinct(labels) || digits >= 17) return labels;
    }
}

std::vector<AxisTick> valueTicks(double lo, double hi, const TickRoom& room) {
    const Ends ends = [](double from, double to) { return std::vector<double>{from, to}; };
    const double half = halfSpan(lo, hi);
    if (!(half > 0)) return choose(lo, hi, {}, 0, numberLabels, ends, room);
    const int power = leadingPower(half) + 1; // the span's, or one more
    return choose(lo, hi, niceSteps(power - 3, power), 0, numberLabels, ends, room);
}

std::vector<AxisTick> recordTicks(double lo, double hi, const TickRoom& room) {
    // Record n is labelled n: its position plus a half.
    const Labeller label = [](const std::vector<double>& positions, double) {
        std::vector<double> numbers;
        for (const double p : positions)
            numbers.push_back(p + 0.5);
        return numberLabels(numbers, 1);
    };
    const Ends ends = [](double from, double to) {
        return std::vector<double>{std::ceil(from + 0.5) - 0.5, std::floor(to + 0.5) - 0.5};
    };
    const double span = std::max(hi - lo, 1.0);
    return choose(lo, hi, niceSteps(0, leadingPower(span) + 1), 0.5, label, ends, room);
}

std::vector<AxisTick> timeTicks(double lo, double hi, const TickRoom& room) {
    static const std::vector<double> steps = [] {
        std::vector<double> s = {
            1,      2,      5,      10,      20,      50,      100,   200,       500,      1e3,
            2e3,    5e3,    10e3,   15e3,    30e3,    60e3,    120e3, 300e3,     600e3,    900e3,
            1800e3, 3600e3, 7200e3, 10800e3, 21600e3, 43200e3, DayMs, 2 * DayMs, 7 * DayMs};
        for (const double days : niceSteps(1, 4))
            s.push_back(days * DayMs);
        return s;
    }();
    const Ends ends = [](double from, double to) {
        return std::vector<double>{std::ceil(from), std::floor(to)};
    };
    // Ticks fall on whole local hours and days: the grid is shifted by the local offset.
    return choose(lo, hi, steps, localOffsetMs(lo), timeLabels, ends, room);
}

ValueSpan automaticSpan(double min, double max) {
    constexpr double Pad = 0.05; // of the values' span, above and below
    const double pad = max > min ? (max - min) * Pad : min != 0 ? std::abs(min) * Pad : 1;
    return {min - pad, max + pad};
}
