/*
 * Writes one record as a JSON payload and reads it back. Writing parses the line again for its
 * values, so a line that does not split still goes out, with nulls. Reading is a single pass over
 * one JsonReader that takes the keys in any order and checks each bound as its key is met. A
 * cheaper scan fetches the time alone, under the same time bounds as the full decoder.
 */
#include "wire/RecordMessage.h"

#include "reception/RecordFields.h"
#include "reception/RecordFormat.h"
#include "recording/RecordTime.h"
#include "wire/JsonText.h"

#include <charconv>

namespace {

// The "values" array of a full line, read by the grammar everything else reads it by.
void appendRecordValues(std::string_view fullLine, std::string& out) {
    // The shortest form of a double takes at most 24 characters, as -1.7976931348623157e+308 does,
    // so to_chars cannot run out of room here.
    char buffer[32];
    out += '[';
    // A line that does not split leaves fields empty, and every entry below becomes null; the
    // array keeps its ValueCount entries.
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
    out += ']';
}

std::optional<std::int64_t> wireTime(std::string_view text) {
    const std::optional<std::int64_t> t = parseRecordTime(text);
    // The upper bound is excluded: 4102444799999 passes, 4102444800000 does not.
    if (!t || *t < MinWireTimeMs || *t >= MaxWireTimeMs) return std::nullopt;
    return t;
}

std::optional<StationRecord> refuse(std::string* why, const char* reason) {
    if (why) *why = reason;
    return std::nullopt;
}

} // namespace

void appendRecordPayload(std::uint64_t seq, std::int64_t utcMs, std::string_view fullLine,
                         std::string& out) {
    // Holds no terminating null, so the append below gives the length.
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
    // An empty object skips the loop and is refused below for its lacking keys. After a comma the
    // loop wants another key, so a trailing comma is refused too.
    if (!json.peek('}')) {
        do {
            if (!json.readString(key, 64) || !json.take(':'))
                return refuse(why, "the record is not a JSON object");
            if (key == "seq") {
                // The has-flag is tested first, so a repeated key is refused before it can
                // overwrite the value already read.
                if (hasSeq || !json.readWhole(r.seq, MaxSeq) || r.seq == 0)
                    return refuse(why, "the record's seq is not a whole number from 1 to 2^53-1");
                hasSeq = true;
            } else if (key == "time") {
                std::optional<std::int64_t> t;
                // A second time leaves t empty and is refused with the same reason as a bad one.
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
    // find() matched the whole key, so start is at most the size and the subtraction cannot wrap.
    if (payload.size() - start < RecordTimeLength) return std::nullopt;
    return wireTime(payload.substr(start, RecordTimeLength));
}
