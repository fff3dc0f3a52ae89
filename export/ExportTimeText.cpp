/*
 * Turns UTC milliseconds into fixed-width text, in UTC or local time. Both writers split off the
 * whole second, rebuild their cached text only when that second differs from the last one, then
 * copy it and patch in the milliseconds. Times out of range bypass the cache.
 */
#include "export/ExportTimeText.h"

#include <cstring>
#include <ctime>

namespace {

// Rounds towards minus infinity, where / truncates: -1 ms gives second -1 and 999 ms, not second 0
// and -1 ms, which has no digits.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

void putMilliseconds(std::int64_t utcMs, std::int64_t second, char* out) {
    const auto ms = static_cast<int>(utcMs - second * 1000);
    out[0] = static_cast<char>('0' + ms / 100);
    out[1] = static_cast<char>('0' + ms / 10 % 10);
    out[2] = static_cast<char>('0' + ms % 10);
}

// Seconds east of UTC in the local zone at `second`.
long localOffset(std::int64_t second) {
    const auto t = static_cast<std::time_t>(second);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &t) != 0) return 0;
    // Reading the local fields back as if they were UTC gives a value ahead of t by the zone's
    // offset.
    return static_cast<long>(_mkgmtime(&local) - t);
#else
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
#endif
}

} // namespace

void ExportTimeText::writeUtc(std::int64_t utcMs, char* out) {
    if (utcMs < MinRecordTime || utcMs > MaxRecordTime) {
        formatRecordTime(utcMs, out);
        return;
    }
    const std::int64_t second = floorDiv(utcMs, 1000);
    if (second != m_utc.second) {
        formatRecordTime(second * 1000, m_utc.text);
        m_utc.second = second;
    }
    std::memcpy(out, m_utc.text, 20); // "2026-12-16T09:30:00."
    putMilliseconds(utcMs, second, out + 20);
    out[23] = 'Z';
}

void ExportTimeText::writeLocal(std::int64_t utcMs, char* out) {
    if (utcMs < MinRecordTime || utcMs > MaxRecordTime) {
        formatRecordTime(utcMs, out);
        std::memcpy(out + 23, "+00:00", 6);
        return;
    }
    const std::int64_t second = floorDiv(utcMs, 1000);
    if (second != m_local.second) {
        // Cut to whole minutes before the shift, so that the local time and the printed offset
        // still name the same moment: -17762 s becomes -17760, printed as -04:56.
        long offset = localOffset(second) / 60 * 60;
        std::int64_t local = (second + offset) * 1000;
        if (local < MinRecordTime || local > MaxRecordTime) {
            offset = 0; // a local time the four-digit year cannot hold: UTC says the same moment
            local = second * 1000;
        }
        char* text = m_local.text;
        formatRecordTime(local, text);
        // Overwrites the 'Z' that formatRecordTime ended the text with.
        text[23] = offset < 0 ? '-' : '+';
        const long minutes = (offset < 0 ? -offset : offset) / 60;
        text[24] = static_cast<char>('0' + minutes / 600);
        text[25] = static_cast<char>('0' + minutes / 60 % 10);
        text[26] = ':';
        text[27] = static_cast<char>('0' + minutes % 60 / 10);
        text[28] = static_cast<char>('0' + minutes % 10);
        m_local.second = second;
    }
    std::memcpy(out, m_local.text, LocalTimeTextLength);
    putMilliseconds(utcMs, second, out + 20);
}
