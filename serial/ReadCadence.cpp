#include "ReadCadence.h"

ReadCadence::Clock::time_point ReadCadence::next(Clock::time_point began, std::int64_t bytes) {
    while (!m_recent.empty() && m_recent.front().first <= began - Interval) {
        m_recentBytes -= m_recent.front().second;
        m_recent.pop_front();
    }
    m_recent.emplace_back(began, bytes);
    m_recentBytes += bytes;
    const bool flood = m_recentBytes >= FloodWindowBytes;
    return began + (flood ? Clock::duration(Pause) : Clock::duration(Interval));
}
