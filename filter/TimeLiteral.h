#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A time as a filter writes it (FilterSyntax.h): a day "2026-12-16", a day and a time of day
// "2026-12-16T09:30:15.250" (a blank for the T), or a time of day alone "9:30"; seconds and one
// to three digits of fraction as wanted; a 'Z' at the end for UTC.
struct TimeLiteral {
    bool hasDate = false;
    bool hasClock = false;
    bool endsInZ = false;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int ms = 0;
    std::int64_t spanMs = 0; // what its last field spans: a day, a minute, a second, 100 ms...
};

// The time text names; nullopt when it is in none of the forms above or names no such day or
// time (February 30, 24:00, a fifth digit of year).
std::optional<TimeLiteral> readTimeLiteral(std::string_view text);

// The span a literal with a date names, [from, to) in ms since the epoch: in UTC, or in the
// machine's local time (a local time a clock change skips or repeats is taken as mktime takes
// it; a local day is from its midnight to the next, 23 or 25 hours on a change).
void datedSpan(const TimeLiteral& time, bool utc, std::int64_t& from, std::int64_t& to);

// The span a time of day names, [from, to) in ms after midnight; to is at most a day.
void timeOfDaySpan(const TimeLiteral& time, std::int64_t& from, std::int64_t& to);
