/*
 * Builds the JSON text of one record by hand, appending piece by piece to the caller's string. The
 * line is used twice: whole, as an escaped string, and in its short form, split into fields that
 * become numbers or null.
 */
#include "publish/RecordPayload.h"

#include "reception/RecordFields.h"
#include "reception/RecordFormat.h"
#include "recording/RecordTime.h"

#include <charconv>

namespace {

void appendJsonString(std::string_view text, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else if (c >= 0x80) { // Latin-1 to UTF-8
            // Two bytes hold any value up to 0xFF: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += ch;
        }
    }
    out += '"';
}

} // namespace

void appendRecordPayload(std::uint64_t seq, std::int64_t utcMs, std::string_view fullLine,
                         std::string& out) {
    char buffer[32];
    out += "{\"seq\":";
    // to_chars writes no terminating zero, so its end pointer bounds the append. The longest seq
    // has 20 digits.
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, seq).ptr);
    out += ",\"time\":\"";
    formatRecordTime(utcMs, buffer);
    out.append(buffer, RecordTimeLength);
    out += "\",\"line\":";
    appendJsonString(fullLine, out);
    out += ",\"values\":[";
    // When the line does not split, every value is null, and the array still has ValueCount
    // entries.
    const std::optional<ValueFields> fields = splitValueFields(shortLineOf(fullLine));
    for (std::size_t v = 0; v < ValueCount; ++v) {
        if (v > 0) out += ',';
        if (const std::optional<FieldNumber> n =
                fields ? readFieldNumber((*fields)[v]) : std::nullopt)
            // The shortest text that reads back as the same double: "12.3456", not
            // "12.345600000000001".
            out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n->value).ptr);
        else
            out += "null";
    }
    out += "]}";
}

std::string recordPayload(std::uint64_t seq, std::int64_t utcMs, std::string_view fullLine) {
    std::string out;
    appendRecordPayload(seq, utcMs, fullLine, out);
    return out;
}
