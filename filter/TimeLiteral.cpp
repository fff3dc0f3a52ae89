/*
 * Parses the times written in a filter and turns them into half-open spans of milliseconds.
 * readTimeLiteral() walks the text with one position, at, which each reader moves past what it
 * took, and spanMs records how fine the last field was. datedSpan() and timeOfDaySpan() add that
 * span to the literal's start, except for a local day, which ends at the next local midnight.
 */
#include "filter/TimeLiteral.h"

#include "recording/RecordTime.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr std::int64_t DayMs = 86400000;

// Reads min to max digits at text[at]; -1 when there are fewer.
int readDigits(std::string_view text, std::size_t& at, int min, int max) {
    int value = 0;
    int n = 0;
    // Stopping at max leaves a further digit for the caller to meet: in "9:305" the 5 stays
    // unread, and readTimeLiteral() refuses the text because at is not at its end.
    while (n < max && at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++n;
    }
    return n >= min ? value : -1;
}

bool readClock(std::string_view text, std::size_t& at, TimeLiteral& t) {
    t.hour = readDigits(text, at, 1, 2);
    if (t.hour < 0 || at >= text.size() || text[at] != ':') return false;
    t.minute = readDigits(text, ++at, 2, 2);
    if (t.minute < 0) return false;
    t.spanMs = 60000;
    if (at < text.size() && text[at] == ':') {
        t.second = readDigits(text, ++at, 2, 2);
        if (t.second < 0) return false;
        t.spanMs = 1000;
        if (at < text.size() && text[at] == '.') {
            const std::size_t start = ++at;
            const int fraction = readDigits(text, at, 1, 3);
            if (fraction < 0) return false;
            static constexpr int Scale[] = {100, 10, 1};
            const std::size_t digits = at - start;
            // The digit count sets the scale: ".2" is 2 * 100 = 200 ms and spans 100 ms, ".25" is
            // 25 * 10 = 250 ms and spans 10 ms.
            t.ms = fraction * Scale[digits - 1];
            t.spanMs = Scale[digits - 1];
        }
    }
    t.hasClock = true;
    return t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

// The literal's day and time read as UTC by the record times' own reader, which also tells a
// real day from February 30.
std::optional<std::int64_t> fieldsAsUtc(const TimeLiteral& t) {
    char iso[96];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.ms);
    return parseRecordTime(iso);
}

std::tm localFields(const TimeLiteral& t) {
    std::tm fields{};
    fields.tm_year = t.year - 1900;
    fields.tm_mon = t.month - 1;
    fields.tm_mday = t.day;
    fields.tm_hour = t.hour;
    fields.tm_min = t.minute;
    fields.tm_sec = t.second;
    fields.tm_isdst = -1; // whichever the zone has then
    return fields;
}

} // namespace

std::optional<TimeLiteral> readTimeLiteral(std::string_view text) {
    TimeLiteral t;
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) {
        t.endsInZ = true;
        text.remove_suffix(1);
    }
    std::size_t at = 0;
    // A dash after four characters tells a date from a time of day. Once it is seen, a failure is
    // final and the clock form is not tried.
    if (text.size() >= 5 && text[4] == '-') {
        t.year = readDigits(text, at, 4, 4);
        if (t.year < 0 || at >= text.size() || text[at] != '-') return std::nullopt;
        t.month = readDigits(text, ++at, 1, 2);
        if (t.month < 0 || at >= text.size() || text[at] != '-') return std::nullopt;
        t.day = readDigits(text, ++at, 1, 2);
        if (t.day < 0) return std::nullopt;
        t.hasDate = true;
        // Holds for a date alone; readClock() replaces it with a finer span.
        t.spanMs = DayMs;
        if (at < text.size()) {
            if (text[at] != 'T' && text[at] != 't' && text[at] != ' ') return std::nullopt;
            if (!readClock(text, ++at, t)) return std::nullopt;
        }
        // Done in UTC whatever zone is meant, only to refuse days that do not exist: the digit
        // readers above would take 2026-13-40.
        if (!fieldsAsUtc(t)) return std::nullopt;
    } else if (!readClock(text, at, t)) {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    return t;
}

void datedSpan(const TimeLiteral& time, bool utc, std::int64_t& from, std::int64_t& to) {
    if (utc) {
        from = fieldsAsUtc(time).value_or(0);
        to = from + time.spanMs;
        return;
    }
    std::tm fields = localFields(time);
    // mktime counts whole seconds, so the milliseconds are added afterwards.
    from = static_cast<std::int64_t>(std::mktime(&fields)) * 1000 + time.ms;
    if (time.hasClock) {
        to = from + time.spanMs;
        return;
    }
    // Built afresh because mktime may have changed fields, tm_isdst included. Adding 24 hours to
    // from instead would miss midnight on the day of a clock change.
    std::tm next = localFields(time);
    ++next.tm_mday; // mktime carries it into the next month or year
    to = static_cast<std::int64_t>(std::mktime(&next)) * 1000;
}

void timeOfDaySpan(const TimeLiteral& time, std::int64_t& from, std::int64_t& to) {
    // 9:30 gives (9 * 60 + 30) * 60 * 1000 = 34200000, and to is a minute later, 34260000.
    from = ((time.hour * 60 + time.minute) * 60 + time.second) * std::int64_t{1000} + time.ms;
    to = from + time.spanMs;
}
