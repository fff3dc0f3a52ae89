#pragma once

#include "export/ExportOptions.h"
#include "export/ExportTimeText.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

// Writes records as CSV or JSON lines (ExportOptions.h) through a sink, in pieces of about
// 1 MiB, so an export of any size holds only that much. Plain C++, no allocation per record.
//
// A record is its arrival time (UTC milliseconds, 0: not known), its full line
// "ab/cd/ef/gh, B, C, D" and its short line "B, C, D". Its stamp and values are read as
// RecordFields.h says; each value is written as its exact text, or as an empty field (JSON:
// null) when it is not a number. An empty full line stands for a record whose full line is not
// known (a saved list of short lines): its stamp is empty.
//
// Text is written as UTF-8, each byte of a line read as Latin-1, as the view shows it. CSV: the
// header row names the columns (exportColumnName); a field holding the separator, a quote, CR
// or LF is quoted, its quotes doubled; an unknown time is an empty field. JSON lines: one
// object per record, keys in column order, an unknown time or stamp null, values numbers.
class RecordExporter {
  public:
    // Takes a piece of the output; false when it could not be written whole.
    using Sink = std::function<bool(const char* data, std::size_t size)>;

    RecordExporter(ExportOptions options, Sink sink);
    ~RecordExporter();
    RecordExporter(const RecordExporter&) = delete;
    RecordExporter& operator=(const RecordExporter&) = delete;

    // Writes the record when its time lies in the options' range. Returns false once the sink
    // failed; nothing more is written after that.
    bool add(std::int64_t utcMs, std::string_view fullLine, std::string_view shortLine);
    // Hands what is still held (at least the CSV header) to the sink. Returns false when the
    // sink failed, now or before.
    bool finish();

    bool failed() const { return m_failed; }
    // Records written, and records left out for their time.
    std::uint64_t exported() const { return m_exported; }
    std::uint64_t outsideRange() const { return m_outside; }

  private:
    bool flush();
    // Room for `bytes` more at m_end; flushes first when needed.
    bool reserve(std::size_t bytes);

    ExportOptions m_options;
    Sink m_sink;
    ExportTimeText m_times;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity;
    char* m_end;
    char m_separator;
    char m_point;
    bool m_timed; // a time range is set
    bool m_failed = false;
    std::uint64_t m_exported = 0;
    std::uint64_t m_outside = 0;
};
