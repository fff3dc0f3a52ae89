/*
 * Keeps a token count that is brought up to date only on demand: available(), take() and msUntil()
 * each refill first for the time passed since the last refill.
 */
#include "publish/TokenBucket.h"

#include <algorithm>
#include <cmath>

// The floors keep msUntil() from dividing by zero and leave room for one whole token.
TokenBucket::TokenBucket(double ratePerSecond, double capacity, std::int64_t nowMs)
    : m_rate(std::max(ratePerSecond, 1e-3)), m_capacity(std::max(capacity, 1.0)),
      m_tokens(m_capacity), m_lastMs(nowMs) {}

void TokenBucket::refill(std::int64_t nowMs) {
    if (nowMs <= m_lastMs) return; // a clock that stands or steps back gives nothing
    m_tokens =
        std::min(m_capacity, m_tokens + m_rate * static_cast<double>(nowMs - m_lastMs) / 1000);
    m_lastMs = nowMs;
}

double TokenBucket::available(std::int64_t nowMs) {
    refill(nowMs);
    return m_tokens;
}

void TokenBucket::take(double n, std::int64_t nowMs) {
    refill(nowMs);
    m_tokens = std::max(0.0, m_tokens - n);
}

std::int64_t TokenBucket::msUntil(double n, std::int64_t nowMs) {
    refill(nowMs);
    // With 1 token, a rate of 2 and n = 4 (capacity 10), 3 are missing, which takes 1500 ms.
    const double missing = std::min(n, m_capacity) - m_tokens;
    if (missing <= 0) return 0;
    return static_cast<std::int64_t>(std::ceil(missing * 1000 / m_rate));
}
