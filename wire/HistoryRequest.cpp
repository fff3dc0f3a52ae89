/*
 * Turns a history request into its JSON payload and back. The writer leaves out a default max, and
 * the parser starts from a default HistoryRequest, so an omitted key keeps its default; from and
 * sinceMs are written only for their own start. The parser takes the keys in any order with one
 * JsonReader, stops at the first failure through fail(), and decides only after the closing brace
 * whether exactly one start was named.
 */
#include "wire/HistoryRequest.h"

#include "recording/RecordTime.h"
#include "wire/JsonText.h"
#include "wire/WireLimits.h"

namespace {

std::optional<HistoryRequest> fail(std::string* error, const char* why) {
    if (error) *error = why;
    return std::nullopt;
}

} // namespace

std::string encodeHistoryRequest(const HistoryRequest& r) {
    std::string out = "{";
    switch (r.start) {
    case HistoryRequest::Start::From:
        out += "\"from\":";
        // The numbers written here must not be negative: the cast would turn -1 into
        // 18446744073709551615, which the parser refuses.
        appendDecimal(static_cast<std::uint64_t>(r.from), out);
        break;
    case HistoryRequest::Start::Recording:
        out += "\"start\":\"recording\"";
        break;
    case HistoryRequest::Start::Since:
        out += "\"since\":\"" + recordTimeText(r.sinceMs) + "\"";
        break;
    }
    if (r.to) {
        out += ",\"to\":";
        appendDecimal(static_cast<std::uint64_t>(*r.to), out);
    }
    if (r.max != DefaultHistoryPage) {
        out += ",\"max\":";
        appendDecimal(static_cast<std::uint64_t>(r.max), out);
    }
    return out + "}";
}

std::optional<HistoryRequest> parseHistoryRequest(std::string_view payload, std::string* error) {
    if (payload.size() > MaxHistoryRequestBytes)
        return fail(error, "a request holds at most 4096 bytes");
    JsonReader json(payload);
    // peek() consumes nothing, so after the failed take() it can still tell an array from other
    // text for the message.
    if (!json.take('{')) return fail(error, json.peek('[') ? "not a JSON object" : "not JSON");
    HistoryRequest r;
    // Counted rather than flagged: the same start given twice is refused at the end just like two
    // different ones.
    int starts = 0;
    bool hasMax = false;
    std::string key, text;
    std::uint64_t n = 0;
    if (!json.peek('}')) {
        do {
            if (!json.readString(key, 64) || !json.take(':')) return fail(error, "not JSON");
            if (key == "from") {
                if (!json.readWhole(n, MaxSeq))
                    return fail(error, "from takes a seq, a whole number from 0 to 2^53-1");
                r.start = HistoryRequest::Start::From;
                r.from = static_cast<std::int64_t>(n);
                ++starts;
            } else if (key == "start") {
                if (!json.readString(text, 16) || text != "recording")
                    return fail(error, "start takes \"recording\"");
                r.start = HistoryRequest::Start::Recording;
                ++starts;
            } else if (key == "since") {
                std::optional<std::int64_t> t;
                // Text longer than a recorded time fails in readString() and leaves t empty, so
                // the one test below covers bad JSON, a bad time and a time out of range.
                if (json.readString(text, RecordTimeLength)) t = parseRecordTime(text);
                if (!t || *t < MinWireTimeMs || *t >= MaxWireTimeMs)
                    return fail(error, "since takes a UTC time such as 2026-12-16T09:30:00.000Z");
                r.start = HistoryRequest::Start::Since;
                r.sinceMs = *t;
                ++starts;
            } else if (key == "max") {
                if (hasMax || !json.readWhole(n, MaxSeq))
                    return fail(error, "max takes a whole number >= 0");
                // Cut while still 64 bits wide: 9000 gives 5000, and a number too big for int
                // never reaches the cast.
                r.max = static_cast<int>(std::min<std::uint64_t>(n, MaxHistoryPage));
                hasMax = true;
            } else if (key == "to") {
                if (r.to || !json.readWhole(n, MaxSeq))
                    return fail(error, "to takes a seq, a whole number from 0 to 2^53-1");
                r.to = static_cast<std::int64_t>(n);
            } else if (!json.skipValue()) {
                return fail(error, "not JSON");
            }
        } while (json.take(','));
    }
    if (!json.take('}') || !json.atEnd()) return fail(error, "not JSON");
    if (starts != 1) return fail(error, "give one of from, start or since");
    return r;
}
