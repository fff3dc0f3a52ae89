/*
 * Formats records straight into one buffer and hands it to the sink when the next record might not
 * fit, or at finish(). add() checks the time range, reserves room for the worst case, and then
 * writes without further bounds checks. A sink failure is kept in m_failed, which makes later
 * calls of add() and finish() return false. The destructor does not flush, so finish() must follow
 * the last add().
 */
#include "export/RecordExporter.h"

#include "reception/RecordFields.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t BufferSize = std::size_t{1} << 20;
// Beyond its text, a record takes at most this much: per column a key, quotes, a separator and
// a time or "null".
constexpr std::size_t RecordOverhead = 512;

char* put(char* out, std::string_view text) {
    if (text.empty()) return out; // an empty view may hold no pointer at all
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// A byte read as Latin-1, as UTF-8.
char* putLatin1(char* out, unsigned char c) {
    // 0xB0 becomes 0xC2 0xB0: the top two bits go into the first byte, the low six into the
    // second.
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

char* putCsvText(char* out, std::string_view text, char separator) {
    // Text that needs neither quotes nor re-encoding is copied in one go; a byte from 0x80 up
    // rules that out, though it needs no quotes.
    bool plain = true;
    for (const char c : text)
        if (c == separator || c == '"' || c == '\r' || c == '\n' ||
            static_cast<unsigned char>(c) >= 0x80)
            plain = false;
    if (plain) return put(out, text);
    bool quoted = false;
    for (const char c : text)
        if (c == separator || c == '"' || c == '\r' || c == '\n') quoted = true;
    if (quoted) *out++ = '"';
    for (const char c : text) {
        if (c == '"') *out++ = '"';
        out = putLatin1(out, static_cast<unsigned char>(c));
    }
    if (quoted) *out++ = '"';
    return out;
}

char* putJsonText(char* out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    *out++ = '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            *out++ = '\\';
            *out++ = ch;
        } else if (c < 0x20 || c == 0x7F) {
            out = put(out, "\\u00");
            *out++ = hex[c >> 4];
            *out++ = hex[c & 15];
        } else {
            out = putLatin1(out, c);
        }
    }
    *out++ = '"';
    return out;
}

} // namespace

RecordExporter::RecordExporter(ExportOptions options, Sink sink)
    : m_options(std::move(options)), m_sink(std::move(sink)), m_buffer(new char[BufferSize]),
      m_capacity(BufferSize), m_end(m_buffer.get()),
      m_separator(m_options.profile == CsvProfile::Semicolon ? ';' : ','),
      m_point(m_options.format == ExportFormat::Csv && m_options.profile == CsvProfile::Semicolon
                  ? ','
                  : '.'),
      m_timed(m_options.fromMs || m_options.toMs) {
    if (m_options.format != ExportFormat::Csv) return;
    bool first = true;
    for (const ExportColumn column : m_options.columns) {
        if (!first) *m_end++ = m_separator;
        first = false;
        m_end = put(m_end, exportColumnName(column));
    }
    m_end = put(m_end, "\r\n");
}

RecordExporter::~RecordExporter() = default;

bool RecordExporter::add(std::int64_t utcMs, std::string_view fullLine,
                         std::string_view shortLine) {
    if (m_failed) return false;
    if (m_timed && (utcMs == 0 || (m_options.fromMs && utcMs < *m_options.fromMs) ||
                    (m_options.toMs && utcMs > *m_options.toMs))) {
        ++m_outside;
        // Leaving a record out is no failure; false would tell the caller that the sink failed.
        return true;
    }
    const std::string_view stamp = recordStamp(fullLine);
    const std::optional<ValueFields> values = splitValueFields(shortLine);
    // Quoted or escaped text takes at most 6 bytes a byte; a value at most one more than its field.
    if (!reserve(RecordOverhead + 6 * stamp.size() + shortLine.size())) return false;

    const bool json = m_options.format == ExportFormat::JsonLines;
    // Taken only after reserve(), which may rewind m_end or replace the buffer. m_end moves on
    // once the record is complete, so a flush passes on whole rows.
    char* out = m_end;
    if (json) *out++ = '{';
    bool first = true;
    for (const ExportColumn column : m_options.columns) {
        if (!first) *out++ = json ? ',' : m_separator;
        first = false;
        if (json) {
            *out++ = '"';
            out = put(out, exportColumnName(column));
            out = put(out, "\":");
        }
        switch (column) {
        case ExportColumn::UtcTime:
        case ExportColumn::LocalTime:
            // CSV writes nothing here, and the separators around it leave an empty field.
            if (utcMs == 0) {
                if (json) out = put(out, "null");
                break;
            }
            if (json) *out++ = '"';
            if (column == ExportColumn::UtcTime) {
                m_times.writeUtc(utcMs, out);
                out += RecordTimeLength;
            } else {
                m_times.writeLocal(utcMs, out);
                out += LocalTimeTextLength;
            }
            if (json) *out++ = '"';
            break;
        case ExportColumn::Stamp:
            if (json)
                out = stamp.empty() ? put(out, "null") : putJsonText(out, stamp);
            else
                out = putCsvText(out, stamp, m_separator);
            break;
        case ExportColumn::Value1:
        case ExportColumn::Value2:
        case ExportColumn::Value3: {
            // Relies on Value1 to Value3 being consecutive in ExportColumn: Value3 gives 5 - 3 =
            // 2, the last field.
            const auto v = static_cast<std::size_t>(static_cast<int>(column) -
                                                    static_cast<int>(ExportColumn::Value1));
            // values is empty when the short line did not split; then all value columns come out
            // empty or null.
            if (const std::optional<FieldNumber> n =
                    values ? readFieldNumber((*values)[v]) : std::nullopt)
                out = n->writeText(m_point, out);
            else if (json)
                out = put(out, "null");
            break;
        }
        }
    }
    out = json ? put(out, "}\n") : put(out, "\r\n");
    m_end = out;
    // Counts records placed in the buffer; the sink may not have them yet.
    ++m_exported;
    return true;
}

bool RecordExporter::finish() {
    return flush();
}

bool RecordExporter::flush() {
    if (m_failed) return false;
    const auto size = static_cast<std::size_t>(m_end - m_buffer.get());
    // Rewound before the sink runs, and so also when it fails: a refused piece is not offered
    // again.
    m_end = m_buffer.get();
    // An empty buffer does not reach the sink, so a JSON export without records makes no call.
    if (size > 0 && !m_sink(m_buffer.get(), size)) m_failed = true;
    return !m_failed;
}

bool RecordExporter::reserve(std::size_t bytes) {
    if (static_cast<std::size_t>(m_buffer.get() + m_capacity - m_end) >= bytes) return true;
    if (!flush()) return false;
    if (bytes > m_capacity) { // only a line far longer than any record makes
        // flush() has just emptied the buffer, so nothing has to be copied into the larger one,
        // which is kept for later records.
        m_buffer.reset(new char[bytes]);
        m_capacity = bytes;
        m_end = m_buffer.get();
    }
    return true;
}
