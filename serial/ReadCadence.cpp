/*
 * Works out when to read the line next from a sliding window of recent batches and their running
 * byte total.
 */
#include "serial/ReadCadence.h"

#include <algorithm>

ReadCadence::ReadCadence(std::int64_t bytesPerSecond) : m_relaxedInterval(RelaxedInterval) {
    if (bytesPerSecond > 0) {
        // The time the line takes to bring RelaxedFillBytes: 11520 bytes/s gives 1.42 s, cut to
        // 200 ms; 200000 gives about 82 ms, kept.
        const Clock::duration fill =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                static_cast<double>(RelaxedFillBytes) / static_cast<double>(bytesPerSecond)));
        m_relaxedInterval =
            std::clamp<Clock::duration>(fill, Interval, Clock::duration(RelaxedInterval));
    }
}

void ReadCadence::batchRead(Clock::time_point began, std::int64_t bytes) {
    // The total must shrink with each batch dropped.
    while (!m_recent.empty() && m_recent.front().first <= began - Interval) {
        m_recentBytes -= m_recent.front().second;
        m_recent.pop_front();
    }
    m_recent.emplace_back(began, bytes);
    m_recentBytes += bytes;
}

ReadCadence::Clock::time_point ReadCadence::nextLook(bool relaxed) const {
    if (m_recent.empty()) return {}; // no batch yet: at once
    const Clock::time_point lastBegan = m_recent.back().first;
    // Tested first, so a flood overrides relaxed.
    if (m_recentBytes >= FloodWindowBytes) return lastBegan + Pause;
    return lastBegan + (relaxed ? m_relaxedInterval : Clock::duration(Interval));
}
