#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// What an export writes: which columns in which order, as CSV or JSON lines, and which records
// by their arrival time. Shared by nivrec-export and the window's export dialog.

enum class ExportFormat {
    Csv,       // RFC 4180: a header row, CRLF after every row
    JsonLines, // one JSON object per record, LF after each
};

enum class CsvProfile {
    Comma,     // ',' between fields, '.' in numbers
    Semicolon, // ';' between fields, ',' in numbers, as spreadsheets in decimal-comma locales want
};

enum class ExportColumn {
    UtcTime,   // arrival time, "2026-12-16T09:30:00.123Z"
    LocalTime, // arrival time in the machine's zone with its offset,
               // "2026-12-16T10:30:00.123+01:00"
    Stamp,     // the instrument's stamp (RecordFields.h)
    Value1,
    Value2,
    Value3,
};
constexpr int ExportColumnCount = 6;

// The name a column has in a CSV header, a JSON object and nivrec-export's --columns:
// utc_time, local_time, stamp, value1, value2, value3.
std::string_view exportColumnName(ExportColumn column);
std::optional<ExportColumn> exportColumnNamed(std::string_view name);
// Every column, in the order above.
std::vector<ExportColumn> allExportColumns();

struct ExportOptions {
    ExportFormat format = ExportFormat::Csv;
    CsvProfile profile = CsvProfile::Comma; // CSV only; JSON numbers always have a '.'
    std::vector<ExportColumn> columns = allExportColumns();
    // UTC milliseconds; both bounds belong to the range, so "to" names the last moment wanted.
    // With either set, a record whose arrival time is not known is left out: it cannot be
    // placed in the range.
    std::optional<std::int64_t> fromMs;
    std::optional<std::int64_t> toMs;
};
