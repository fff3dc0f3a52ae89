#pragma once

// Sets the process's time zone (TZ, then tzset) for the life of the object, then puts back what
// was there. A POSIX rule ("CET-1CEST,M3.5.0,M10.5.0/3") needs no zone database.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class TimeZoneScope {
  public:
    explicit TimeZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZoneScope() {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

  private:
    std::optional<std::string> m_old;
};
