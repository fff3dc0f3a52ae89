/*
 * Turns payloads from a station into records and history pages, and writes the requests for such
 * pages. Records are read by searching the text for their keys, which spares a full JSON parse; a
 * page's header line does go through Qt's JSON parser, and the lines after it are read as records.
 * What cannot be read yields nullopt as a whole: a page with one bad record is refused rather than
 * handed on in part.
 */
#include "station/StationMessage.h"

#include "publish/HistoryRequest.h"
#include "recording/RecordTime.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>

namespace {

// Where the value of "key" starts: right after its colon. Keys' quotes cannot occur inside a
// JSON string (they would be escaped), so the first match is the key.
std::size_t valueAt(std::string_view payload, std::string_view key) {
    // The key is given with its quotes and colon, so the result is the first character of the
    // value: in {"seq":42} the key's six characters start at 1 and the value at 7. A space before
    // the colon would not match.
    const std::size_t at = payload.find(key);
    return at == std::string_view::npos ? at : at + key.size();
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The JSON string starting after its opening quote at text[i], as Latin-1 bytes; i ends after
// its closing quote. False for one that does not end or holds a broken escape.
bool readLatin1String(std::string_view text, std::size_t& i, std::string& out) {
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') {
            ++i;
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= text.size()) return false;
            const char e = text[i + 1];
            i += 2;
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                if (i + 4 > text.size()) return false;
                unsigned code = 0;
                for (int k = 0; k < 4; ++k) {
                    const int d = hexDigit(text[i + static_cast<std::size_t>(k)]);
                    if (d < 0) return false;
                    code = code * 16 + static_cast<unsigned>(d);
                }
                i += 4;
                out += code <= 0xFF ? static_cast<char>(code) : '?';
                break;
            }
            default:
                return false;
            }
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size() &&
                   (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) { // U+0080..U+00FF
            // The lead byte's low two bits are the top of the code: C3 A9 gives 3 << 6 | 0x29 =
            // 0xE9.
            out += static_cast<char>(((c & 0x03) << 6) |
                                     (static_cast<unsigned char>(text[i + 1]) & 0x3F));
            i += 2;
        } else { // beyond Latin-1: one '?' for the whole character
            out += '?';
            ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
                ++i;
        }
    }
    return false;
}

std::optional<std::uint64_t> readSeq(std::string_view payload) {
    const std::size_t at = valueAt(payload, "\"seq\":");
    if (at == std::string_view::npos) return std::nullopt;
    std::uint64_t seq = 0;
    const auto [end, ec] =
        std::from_chars(payload.data() + at, payload.data() + payload.size(), seq);
    // No digit, a minus sign or a number past 64 bits is refused; what follows the digits, such as
    // a comma, ends the number.
    if (ec != std::errc() || end == payload.data() + at) return std::nullopt;
    return seq;
}

std::uint64_t seqValue(const QJsonObject& o, const char* key) {
    // JSON numbers come as doubles, exact up to 2^53. A missing or negative value becomes 0.
    const double v = o.value(QLatin1String(key)).toDouble(-1);
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

} // namespace

std::optional<std::int64_t> scanRecordTime(std::string_view payload) {
    const std::size_t at = valueAt(payload, "\"time\":\"");
    // The time has a fixed length, so a payload cut short within it is refused before substr()
    // could hand on a shorter text.
    if (at == std::string_view::npos || at + RecordTimeLength > payload.size()) return std::nullopt;
    return parseRecordTime(payload.substr(at, RecordTimeLength));
}

std::optional<std::uint64_t> scanRecordSeq(std::string_view payload) {
    // The first 64 bytes bound the search however long the record's line is; a seq key beyond them
    // is not found.
    return readSeq(payload.substr(0, 64));
}

std::optional<StationRecord> parseStationRecord(std::string_view payload) {
    StationRecord r;
    const std::optional<std::uint64_t> seq = readSeq(payload);
    const std::optional<std::int64_t> time = scanRecordTime(payload);
    std::size_t at = valueAt(payload, "\"line\":\"");
    if (!seq || !time || at == std::string_view::npos) return std::nullopt;
    if (!readLatin1String(payload, at, r.line)) return std::nullopt;
    r.seq = *seq;
    r.utcMs = *time;
    return r;
}

std::optional<HistoryPage> parseHistoryPage(std::string_view payload, std::string* why) {
    const auto fail = [why](const char* text) -> std::optional<HistoryPage> {
        if (why) *why = text;
        return std::nullopt;
    };
    // Without a line break find() gives npos and the whole payload is the header; the loop over
    // records then does not run.
    const std::size_t headerEnd = std::min(payload.find('\n'), payload.size());
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray::fromRawData(payload.data(), static_cast<qsizetype>(headerEnd)));
    if (!doc.isObject()) return fail("the answer has no header");
    const QJsonObject header = doc.object();
    HistoryPage page;
    if (header.contains(QLatin1String("error"))) {
        page.error = header.value(QLatin1String("error")).toString().toStdString();
        // An empty error would look like a good page to StationFeed::process(), which tests for
        // text.
        if (page.error.empty()) page.error = "the station did not say why";
        return page;
    }
    for (const char* key : {"from", "count", "next", "newest"})
        if (!header.value(QLatin1String(key)).isDouble())
            return fail("the answer's header is not one");
    page.from = seqValue(header, "from");
    page.count = seqValue(header, "count");
    page.next = seqValue(header, "next");
    page.newest = seqValue(header, "newest");
    const QJsonArray gone = header.value(QLatin1String("gone")).toArray();
    if (gone.size() == 2) {
        page.hasGone = true;
        page.goneFirst = static_cast<std::uint64_t>(gone.at(0).toDouble());
        page.goneLast = static_cast<std::uint64_t>(gone.at(1).toDouble());
    }
    // Never more room than a page holds, whatever the header says.
    page.records.reserve(std::min<std::uint64_t>(page.count, MaxHistoryPage));
    std::size_t at = headerEnd + 1;
    while (at < payload.size()) {
        const std::size_t end = std::min(payload.find('\n', at), payload.size());
        if (end > at) {
            std::optional<StationRecord> r = parseStationRecord(payload.substr(at, end - at));
            // Seqs must run on from the header's from: with from 100, the third record must be
            // 102. StationFeed::handleAnswer() relies on this, as it delivers a record when its
            // seq equals m_next and skips the others.
            if (!r || r->seq != page.from + page.records.size())
                return fail("a record of the answer is not one, or out of order");
            page.records.push_back(std::move(*r));
        }
        at = end + 1;
    }
    // Catches an answer cut short at a line end, which the loop alone would accept.
    if (page.records.size() != page.count) return fail("the answer holds another count of records");
    return page;
}

// The values are numbers and a time, so nothing is escaped. From seq 100 with to 200 and max 50 it
// gives {"from":100,"to":200,"max":50}; zero for to or max leaves that field out.
std::string historyRequest(const HistoryStart& start, std::uint64_t to, int max) {
    std::string out = "{";
    switch (start.kind) {
    case HistoryStart::Kind::Seq:
        out += "\"from\":" + std::to_string(start.seq);
        break;
    case HistoryStart::Kind::Recording:
        out += "\"start\":\"recording\"";
        break;
    case HistoryStart::Kind::Since:
        out += "\"since\":\"" + recordTimeText(start.sinceUtcMs) + "\"";
        break;
    }
    if (to > 0) out += ",\"to\":" + std::to_string(to);
    if (max > 0) out += ",\"max\":" + std::to_string(max);
    return out + "}";
}
