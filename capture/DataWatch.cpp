/*
 * Learns a line's pace from the gaps between its records and tells when a silence has outlasted
 * the limit. Each record feeds a ring of recent intervals and a longest pause kept over two time
 * spans, from which the limit is worked out unless a fixed one is set. Time comes in from the
 * caller, and start() must come before check() can raise the alarm.
 */
#include "capture/DataWatch.h"

#include <algorithm>

namespace {

constexpr std::int64_t Second = 1000;
constexpr std::int64_t Minute = 60 * Second;
constexpr std::int64_t Hour = 60 * Minute;
constexpr std::int64_t Day = 24 * Hour;

std::int64_t unitOf(std::int64_t ms) {
    // Days begin at 48 hours, so 47 hours still reads "47 h".
    return ms < Minute ? Second : ms < Hour ? Minute : ms < 2 * Day ? Hour : Day;
}

} // namespace

void DataWatch::setFixedLimit(std::int64_t ms) {
    m_fixedMs = ms <= 0 ? 0 : std::max<std::int64_t>(ms, Second);
}

std::int64_t DataWatch::limitMs() const {
    if (m_fixedMs > 0) return m_fixedMs;
    if (m_count == 0) return DefaultLimitMs;
    std::array<std::int64_t, Intervals> sorted = m_intervals;
    const auto end = sorted.begin() + m_count;
    const auto middle = sorted.begin() + m_count / 2;
    // Works on a copy because it reorders, and the ring must keep its order. With four intervals
    // it picks index 2, the larger of the middle two.
    std::nth_element(sorted.begin(), middle, end);
    const std::int64_t longest = std::max(m_longest, m_longestBefore);
    const std::int64_t derived =
        std::max({LeastLimitMs, *middle * MedianFactor, longest * LongestFactor});
    // With few intervals seen, the default is a floor, so an early burst cannot make the limit too
    // short.
    return m_count < KnownAfter ? std::max(DefaultLimitMs, derived) : derived;
}

void DataWatch::start(std::int64_t nowMs) {
    m_watching = true;
    m_stale = false;
    m_lastMs = nowMs;
    m_lastArrived = 0; // the closed time is no interval of the device's
}

bool DataWatch::stop() {
    const bool wasStale = m_stale;
    m_watching = false;
    m_stale = false;
    return wasStale;
}

bool DataWatch::record(std::int64_t nowMs, std::int64_t arrivedMs) {
    const bool ended = m_stale;
    if (m_lastArrived != 0) {
        // A clock set back makes one interval of nothing; the median shrugs it off.
        const std::int64_t interval = std::max<std::int64_t>(arrivedMs - m_lastArrived, 0);
        m_intervals[static_cast<std::size_t>(m_next)] = interval;
        m_next = (m_next + 1) % Intervals;
        m_count = std::min(m_count + 1, Intervals);
        if (nowMs - m_spanStart >= SpanMs) {
            // After a gap of two spans or more, the old longest pause is outdated too.
            m_longestBefore = nowMs - m_spanStart >= 2 * SpanMs ? 0 : m_longest;
            m_longest = 0;
            m_spanStart = nowMs;
        }
        // The silence that raised the alarm is no pause of the device's: kept, it would slow
        // the next alarm.
        if (!ended) m_longest = std::max(m_longest, interval);
    }
    m_lastArrived = arrivedMs;
    m_lastMs = nowMs;
    m_stale = false;
    return ended;
}

bool DataWatch::check(std::int64_t nowMs) {
    // True once per silence: the alarm then stays up until record(), stop() or start() clears it.
    if (!m_watching || m_stale || nowMs < deadline()) return false;
    m_stale = true;
    return true;
}

std::string silenceText(std::int64_t ms) {
    ms = std::max<std::int64_t>(ms, 0);
    const std::int64_t unit = unitOf(ms);
    const char* name = unit == Second ? " s" : unit == Minute ? " min" : unit == Hour ? " h" : " d";
    return std::to_string(ms / unit) + name;
}

std::int64_t untilSilenceTextChanges(std::int64_t ms) {
    ms = std::max<std::int64_t>(ms, 0);
    const std::int64_t unit = unitOf(ms);
    // At 61500 ms the text is "1 min" and changes in 58500 ms; the result is never 0.
    return (ms / unit + 1) * unit - ms;
}
