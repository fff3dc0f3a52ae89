#pragma once

#include "recording/RecordTime.h"

#include <cstddef>
#include <cstdint>

// An arrival time as the export's time columns write it: in UTC as a recording does
// (RecordTime.h), or in the machine's local time zone with its offset,
// "2026-12-16T10:30:00.123+01:00". Each object keeps the last second it converted, so a run of
// records costs one calendar conversion (and one time-zone lookup) a second; objects share
// nothing, so each thread may have its own.

constexpr std::size_t LocalTimeTextLength = 29;

class ExportTimeText {
  public:
    // Writes RecordTimeLength bytes at out, as formatRecordTime does.
    void writeUtc(std::int64_t utcMs, char* out);
    // Writes LocalTimeTextLength bytes at out: the local time and the zone's offset from UTC at
    // that moment (TZ, as localtime_r reads it), whole minutes (an offset with seconds, as
    // zones had before 1900, loses them). Times outside [MinRecordTime, MaxRecordTime] are
    // written as the nearer end, in UTC with "+00:00".
    void writeLocal(std::int64_t utcMs, char* out);

  private:
    static constexpr std::int64_t NoSecond = INT64_MIN;
    struct Cache {
        std::int64_t second = NoSecond;
        char text[LocalTimeTextLength] = {}; // the second's text, milliseconds left out
    };
    Cache m_utc;
    Cache m_local;
};
