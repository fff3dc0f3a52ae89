#include "publish/RecordPayload.h"

#include "recording/RecordTime.h"

#include <charconv>
#include <cmath>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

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
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += ch;
        }
    }
    out += '"';
}

} // namespace

std::optional<double> fieldValue(std::string_view field) {
    while (!field.empty() && isBlank(field.front()))
        field.remove_prefix(1);
    while (!field.empty() && isBlank(field.back()))
        field.remove_suffix(1);
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    // from_chars would also take "inf", "nan" and hexadecimal digits: only plain decimals.
    bool digit = false;
    for (const char c : field) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '-' && c != '.' && c != 'e' && c != 'E' && c != '+')
            return std::nullopt;
    }
    if (!digit) return std::nullopt;
    double value = 0;
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

void appendRecordPayload(std::uint64_t seq, std::int64_t utcMs, std::string_view fullLine,
                         std::string& out) {
    char buffer[32];
    out += "{\"seq\":";
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, seq).ptr);
    out += ",\"time\":\"";
    formatRecordTime(utcMs, buffer);
    out.append(buffer, RecordTimeLength);
    out += "\",\"line\":";
    appendJsonString(fullLine, out);
    out += ",\"values\":[";
    const std::size_t firstComma = fullLine.find(',');
    if (firstComma != std::string_view::npos) {
        std::string_view rest = fullLine.substr(firstComma + 1);
        for (bool first = true;; first = false) {
            const std::size_t comma = rest.find(',');
            const std::optional<double> value = fieldValue(rest.substr(0, comma));
            if (!first) out += ',';
            if (value) {
                // The shortest text that reads back as the same double: "12.3456", not
                // "12.345600000000001".
                out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, *value).ptr);
            } else {
                out += "null";
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    out += "]}";
}

std::string recordPayload(std::uint64_t seq, std::int64_t utcMs, std::string_view fullLine) {
    std::string out;
    appendRecordPayload(seq, utcMs, fullLine, out);
    return out;
}
