/*
 * Turns UTC milliseconds into local calendar text and reads the system clock. appendLocalTime()
 * splits a time into its second and the milliseconds left over, converts the second through
 * localCalendar() when it differs from the cached one, and works out the fraction on every call.
 */
#include "reception/ArrivalTime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// Rounds down where / rounds toward zero: -1 ms falls in second -1 with 999 ms left, so the
// fraction's digits are never negative.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace

void appendLocalTime(std::int64_t utcMs, std::string& out) {
    // No time divided by 1000 gives INT64_MIN, so the first call always converts.
    static std::int64_t cachedSecond = INT64_MIN;
    static char cached[64] = {}; // room for any int the format may meet
    const std::int64_t second = floorDiv(utcMs, 1000);
    if (second != cachedSecond) {
        const std::tm local = localCalendar(static_cast<std::time_t>(second));
        std::snprintf(cached, sizeof cached, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        cachedSecond = second;
    }
    const int ms = static_cast<int>(utcMs - second * 1000);
    char fraction[5] = {'.', static_cast<char>('0' + ms / 100),
                        static_cast<char>('0' + ms / 10 % 10), static_cast<char>('0' + ms % 10), 0};
    out.append(cached);
    out.append(fraction, 4);
}

std::tm localCalendar(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

std::int64_t utcNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
