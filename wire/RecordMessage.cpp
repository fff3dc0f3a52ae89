#include "wire/RecordMessage.h"

#include "recording/RecordTime.h"
#include "wire/JsonText.h"

#include <charconv>
#include <cmath>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The "values" array of a full line: the one place that says how fields read as numbers.
void appendRecordValues(std::string_view fullLine, std::string& out) {
    char buffer[32];
    out += '[';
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
    out += ']';
}

std::optional<std::int64_t> wireTime(std::string_view text) {
    const std::optional<std::int64_t> t = parseRecordTime(text);
    if (!t || *t < MinWireTimeMs || *t >= MaxWireTimeMs) return std::nullopt;
    return t;
}

std::optional<StationRecord> refuse(std::string* why, const char* reason) {
    if (why) *why = reason;
    return std::nullopt;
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
    char time[RecordTimeLength];
    formatRecordTime(utcMs, time);
    out += "{\"seq\":";
    appendDecimal(seq, out);
    out += ",\"time\":\"";
    out.append(time, RecordTimeLength);
    out += "\",\"line\":";
    appendJsonString(fullLine, out, JsonReader::Chars::Latin1);
    out += ",\"values\":";
    appendRecordValues(fullLine, out);
    out += '}';
}

std::string recordPayload(std::uint64_t seq, std::int64_t utcMs, std::string_view fullLine) {
    std::string out;
    appendRecordPayload(seq, utcMs, fullLine, out);
    return out;
}

std::optional<StationRecord> decodeRecord(std::string_view payload, std::string* why) {
    if (payload.size() > MaxRecordPayloadBytes) return refuse(why, "the record is too long");
    JsonReader json(payload);
    if (!json.take('{')) return refuse(why, "the record is not a JSON object");
    StationRecord r;
    bool hasSeq = false, hasTime = false, hasLine = false;
    std::string key, text;
    if (!json.peek('}')) {
        do {
            if (!json.readString(key, 64) || !json.take(':'))
                return refuse(why, "the record is not a JSON object");
            if (key == "seq") {
                if (hasSeq || !json.readWhole(r.seq, MaxSeq) || r.seq == 0)
                    return refuse(why, "the record's seq is not a whole number from 1 to 2^53-1");
                hasSeq = true;
            } else if (key == "time") {
                std::optional<std::int64_t> t;
                if (!hasTime && json.readString(text, RecordTimeLength)) t = wireTime(text);
                if (!t) return refuse(why, "the record's time is not a UTC time from 1970 to 2099");
                r.utcMs = *t;
                hasTime = true;
            } else if (key == "line") {
                if (hasLine ||
                    !json.readString(r.line, MaxRecordLineBytes, JsonReader::Chars::Latin1))
                    return refuse(why, "the record's line is not a string of at most 65535 "
                                       "characters");
                hasLine = true;
            } else if (!json.skipValue()) {
                return refuse(why, "the record is not a JSON object");
            }
        } while (json.take(','));
    }
    if (!json.take('}') || !json.atEnd()) return refuse(why, "the record is not a JSON object");
    if (!hasSeq || !hasTime || !hasLine)
        return refuse(why, "the record lacks its seq, time or line");
    return r;
}

std::optional<std::int64_t> scanRecordTime(std::string_view payload) {
    // The first "time" key: a key's quotes cannot stand unescaped inside a JSON string.
    constexpr std::string_view Key = "\"time\":\"";
    const std::size_t at = payload.find(Key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + Key.size();
    if (payload.size() - start < RecordTimeLength) return std::nullopt;
    return wireTime(payload.substr(start, RecordTimeLength));
}
