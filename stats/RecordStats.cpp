/*
 * Keeps running totals for a set of records and prints them as tab-separated text. A record's
 * values go to one ValueStats each and its arrival time to the first and last marks; merge() joins
 * a later set in the same way. Records without an arrival time still count, but stay out of the
 * times and the pace.
 */
#include "stats/RecordStats.h"

#include "recording/RecordTime.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Locale-free, whatever LC_NUMERIC the program runs with: a value a record gave as its digits
// (the shortest that read back the same, never with an exponent), a figure worked out to seven
// significant digits.
std::string numberText(double x, bool asRecorded) {
    if (std::isnan(x) || std::isinf(x)) return "-";
    char text[400]; // room for the longest double without an exponent
    const std::to_chars_result r =
        asRecorded ? std::to_chars(text, text + sizeof text, x, std::chars_format::fixed)
                   : std::to_chars(text, text + sizeof text, x, std::chars_format::general, 7);
    // to_chars writes no terminating NUL, so the string ends at r.ptr.
    return std::string(text, r.ptr);
}

std::string timeText(std::int64_t ms) {
    return ms == 0 ? std::string("not known") : recordTimeText(ms);
}

} // namespace

void RecordStats::addValues(const RecordValues& values, std::int64_t arrivalMs) {
    ++m_count;
    for (std::size_t v = 0; v < values.size(); ++v)
        m_values[v].add(values[v]);
    if (arrivalMs == 0) return;
    // The test reads the count before the increment, so the first timed record alone sets m_first.
    if (m_timed++ == 0) m_first = arrivalMs;
    m_last = arrivalMs;
}

void RecordStats::merge(const RecordStats& later) {
    m_count += later.m_count;
    for (std::size_t v = 0; v < m_values.size(); ++v)
        m_values[v].merge(later.m_values[v]);
    // Without this return, a later set with no times would overwrite m_last with 0.
    if (later.m_timed == 0) return;
    if (m_timed == 0) m_first = later.m_first;
    m_last = later.m_last;
    m_timed += later.m_timed;
}

double RecordStats::perMinute() const {
    if (m_timed < 2 || m_last <= m_first) return std::numeric_limits<double>::quiet_NaN();
    // Timed records bound one gap fewer than their number: 3 of them over 30000 ms give 2 * 60000
    // / 30000 = 4 a minute.
    return static_cast<double>(m_timed - 1) * 60000.0 / static_cast<double>(m_last - m_first);
}

std::string RecordStats::text() const {
    std::string out;
    out += "Records\t" + std::to_string(m_count) + "\n";
    out += "First\t" + timeText(m_first) + "\n";
    out += "Last\t" + timeText(m_last) + "\n";
    out += "Per minute\t" + numberText(perMinute(), false) + "\n";
    out += "\nValue\tNumbers\tNot numbers\tMin\tMax\tMean\tStd dev\n";
    for (std::size_t v = 0; v < m_values.size(); ++v) {
        const ValueStats& s = m_values[v];
        // Without numbers the mean is still 0, which would read as a real figure, hence the "-".
        const bool any = s.numbers > 0;
        out += "v" + std::to_string(v + 1) + "\t" + std::to_string(s.numbers) + "\t" +
               std::to_string(s.notNumbers) + "\t" + (any ? numberText(s.min, true) : "-") + "\t" +
               (any ? numberText(s.max, true) : "-") + "\t" +
               (any ? numberText(s.mean, false) : "-") + "\t" +
               numberText(s.standardDeviation(), false) + "\n";
    }
    return out;
}
