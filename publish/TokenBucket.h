#pragma once

#include <cstdint>

// At most rate a second on average, at most capacity at once. The time comes from the caller
// (milliseconds of a steady clock), so that tests can move it. Starts full.
class TokenBucket {
  public:
    TokenBucket(double ratePerSecond, double capacity, std::int64_t nowMs);

    // What may be taken now.
    double available(std::int64_t nowMs);
    // Takes n (at most what is available: the rest is ignored).
    void take(double n, std::int64_t nowMs);
    // The milliseconds until n are available (0 when they are); n above capacity waits for
    // capacity.
    std::int64_t msUntil(double n, std::int64_t nowMs);

    double rate() const { return m_rate; }
    double capacity() const { return m_capacity; }

  private:
    void refill(std::int64_t nowMs);

    double m_rate;
    double m_capacity;
    double m_tokens;
    std::int64_t m_lastMs;
};
