#pragma once

// The no-data alarm of one line, as plain arithmetic on times the caller passes (no clock, no
// Qt): how long the line may stay silent, whether it has, and for how long.
//
// The limit is the one set for the port, or else derived from the line's own pace: ten times
// the median of the last intervals between good records, and at least twice the longest
// interval seen in the last hour or two, so that a device sending bursts with pauses between
// them is not taken for silent at each pause; never under LeastLimitMs. Until KnownAfter
// intervals have been seen the pace is a guess: the limit is DefaultLimitMs, or more when the
// few intervals seen ask for more (a device that sends every ten minutes). Intervals are taken from
// the records' arrival times (the line's real pace, even for records read in one batch); the
// silence is measured on the caller's steady clock from when the last record was taken.

#include <array>
#include <cstdint>
#include <string>

class DataWatch {
  public:
    static constexpr std::int64_t DefaultLimitMs = 120000;
    static constexpr std::int64_t LeastLimitMs = 5000;
    static constexpr std::int64_t MedianFactor = 10;
    static constexpr std::int64_t LongestFactor = 2;
    static constexpr int Intervals = 32; // the median's window
    static constexpr int KnownAfter = 8;
    static constexpr std::int64_t SpanMs = 3600000; // the longest interval is kept 1 to 2 spans

    // 0: derived from the pace. Otherwise at least 1 s.
    void setFixedLimit(std::int64_t ms);
    std::int64_t fixedLimit() const { return m_fixedMs; }
    // The silence that raises the alarm, as things stand.
    std::int64_t limitMs() const;

    // The line opened at nowMs: the silence counts from then. The pace seen before stays.
    void start(std::int64_t nowMs);
    // The line closed or went away: no alarm while it is; true when one was up (it ends here).
    bool stop();
    // A good record taken at nowMs that arrived at arrivedMs (ms since the epoch). True when it
    // ends an alarm.
    bool record(std::int64_t nowMs, std::int64_t arrivedMs);
    // True when the alarm goes up now: watching, not up yet, and silent for limitMs() or more.
    bool check(std::int64_t nowMs);

    bool watching() const { return m_watching; }
    bool stale() const { return m_stale; }
    // When the alarm goes up unless a record comes first.
    std::int64_t deadline() const { return m_lastMs + limitMs(); }
    // Since the last record, or the start when none came since.
    std::int64_t silentMs(std::int64_t nowMs) const { return nowMs - m_lastMs; }

  private:
    std::int64_t m_fixedMs = 0;
    bool m_watching = false;
    bool m_stale = false;
    std::int64_t m_lastMs = 0;      // the steady time of the last record, or of start()
    std::int64_t m_lastArrived = 0; // 0: no record since start()
    std::array<std::int64_t, Intervals> m_intervals{};
    int m_count = 0; // intervals held, at most Intervals
    int m_next = 0;  // where the next goes
    std::int64_t m_spanStart = 0;
    std::int64_t m_longest = 0;       // in the span under way
    std::int64_t m_longestBefore = 0; // in the span before it
};

// A silence as a person reads it, rounded down to its largest unit: "12 s", "2 min", "3 h",
// "4 d" (from two days on).
std::string silenceText(std::int64_t ms);
// How much longer until silenceText() of a silence that is ms long now says something else.
std::int64_t untilSilenceTextChanges(std::int64_t ms);
