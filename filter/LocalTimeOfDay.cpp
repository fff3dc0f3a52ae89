/*
 * Turns a UTC time into milliseconds after local midnight by adding a cached zone offset, looked
 * up again only when the time enters another quarter hour.
 */
#include "filter/LocalTimeOfDay.h"

#include "reception/ArrivalTime.h"

#include <ctime>

namespace {

constexpr std::int64_t QuarterMs = 15 * 60 * 1000;

std::int64_t floorMod(std::int64_t a, std::int64_t b) {
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

} // namespace

std::int64_t LocalTimeOfDay::msAfterMidnight(std::int64_t utcMs) {
    const std::int64_t quarter = (utcMs - floorMod(utcMs, QuarterMs)) / QuarterMs;
    if (quarter != m_quarter) {
        const std::tm local = localCalendar(static_cast<std::time_t>(quarter * (QuarterMs / 1000)));
        const std::int64_t localMs =
            ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * std::int64_t{1000};
        // For 23:00 UTC that is 01:00 local, 1 h minus 23 h is -22 h, which wraps to an offset of
        // 2 h.
        m_offsetMs = floorMod(localMs - floorMod(quarter * QuarterMs, DayMs), DayMs);
        m_quarter = quarter;
    }
    return floorMod(utcMs + m_offsetMs, DayMs);
}
