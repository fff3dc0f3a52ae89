/*
 * Queues runs by where they end in the stream: append() adds at the back, and arrivalMs() drops
 * passed runs from the front, then counts back from the last byte of the run that holds the index.
 */
#include "reception/ByteTimeline.h"

#include <algorithm>
#include <cmath>

void ByteTimeline::append(std::uint64_t bytes, std::int64_t lastUs, double stepUs) {
    if (bytes == 0) return;
    m_end += bytes;
    m_runs.push_back({m_end, lastUs, stepUs});
}

std::int64_t ByteTimeline::arrivalMs(std::uint64_t index, std::int64_t nowMs) {
    while (!m_runs.empty() && m_runs.front().end <= index)
        m_runs.pop_front();
    std::int64_t ms = nowMs;
    if (!m_runs.empty() && index < m_runs.front().end) {
        const Run& run = m_runs.front();
        // In a run with end 10, byte 7 came two steps before the last byte, 9.
        const double back = run.stepUs * static_cast<double>(run.end - 1 - index);
        const auto us = run.lastUs - static_cast<std::int64_t>(std::llround(back));
        // Rounds down before the epoch too: -1 us gives -1 ms, not 0.
        ms = us >= 0 ? us / 1000 : -((-us + 999) / 1000);
    }
    m_lastMs = std::max(m_lastMs, ms);
    return m_lastMs;
}
