/*
 * Writes a station's answer to a history request and reads it back on the viewer's side.
 * parseHistoryPage() cuts off the header line, readHeader() checks it with a JsonReader, and each
 * further line that is not empty goes through decodeRecord() and must carry the next seq in turn.
 * An error header ends the reading early, giving a page that holds the text alone.
 */
#include "wire/HistoryAnswer.h"

#include "wire/JsonText.h"
#include "wire/WireLimits.h"

namespace {

void appendSigned(std::int64_t n, std::string& out) {
    if (n < 0) out += '-';
    // Negating after the cast keeps the smallest int64_t defined, where -n would overflow; -5
    // becomes 5 behind the sign.
    appendDecimal(n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n), out);
}

std::optional<HistoryPage> refuse(std::string* why, const char* reason) {
    if (why) *why = reason;
    return std::nullopt;
}

// The header's fields into page; false when it is not a header.
bool readHeader(std::string_view line, HistoryPage& page, bool& isError) {
    JsonReader json(line);
    if (!json.take('{')) return false;
    bool seen[4] = {};
    std::uint64_t* const fields[4] = {&page.from, &page.count, &page.next, &page.newest};
    // from and next may lie one past MaxSeq, since an empty page after the last seq has both
    // there: from MaxSeq+1, count 0, next MaxSeq+1.
    const std::uint64_t bounds[4] = {MaxSeq + 1, MaxHistoryPage, MaxSeq + 1, MaxSeq};
    static const char* const names[4] = {"from", "count", "next", "newest"};
    std::string key;
    if (!json.peek('}')) {
        do {
            if (!json.readString(key, 64) || !json.take(':')) return false;
            bool known = false;
            for (int k = 0; k < 4; ++k) {
                if (key != names[k]) continue;
                if (seen[k] || !json.readWhole(*fields[k], bounds[k])) return false;
                seen[k] = known = true;
            }
            // In a do-while, continue goes to the condition, so the comma is still taken.
            if (known) continue;
            if (key == "error") {
                if (isError || !json.readString(page.error, MaxHistoryErrorBytes)) return false;
                isError = true;
            } else if (key == "gone") {
                if (page.hasGone || !json.take('[') || !json.readWhole(page.goneFirst, MaxSeq) ||
                    !json.take(',') || !json.readWhole(page.goneLast, MaxSeq) || !json.take(']') ||
                    page.goneFirst < 1 || page.goneFirst > page.goneLast)
                    return false;
                page.hasGone = true;
            } else if (!json.skipValue()) {
                return false;
            }
        } while (json.take(','));
    }
    if (!json.take('}') || !json.atEnd()) return false;
    if (isError) return true;
    // from 10 and count 3 need next 13; the bounds above keep the sum far from overflow.
    return seen[0] && seen[1] && seen[2] && seen[3] && page.from >= 1 &&
           page.next == page.from + page.count;
}

} // namespace

void appendHistoryHeader(const HistoryHeader& h, std::string& out) {
    out += "{\"from\":";
    appendSigned(h.from, out);
    out += ",\"count\":";
    appendSigned(h.count, out);
    out += ",\"next\":";
    appendSigned(h.next, out);
    out += ",\"newest\":";
    appendSigned(h.newest, out);
    if (h.gone) {
        out += ",\"gone\":[";
        appendSigned(h.gone->first, out);
        out += ',';
        appendSigned(h.gone->second, out);
        out += ']';
    }
    out += '}';
}

std::string historyError(std::string_view why) {
    if (why.size() > MaxHistoryErrorBytes) {
        std::size_t size = MaxHistoryErrorBytes;
        // why[size] is the first byte dropped: while it is a continuation byte, the cut would
        // split a character. A three-byte character starting at 511 is dropped whole, leaving 511
        // bytes.
        while (size > 0 && (static_cast<unsigned char>(why[size]) & 0xC0) == 0x80)
            --size;
        why = why.substr(0, size);
    }
    std::string out = "{\"error\":";
    appendJsonString(why, out);
    return out + "}";
}

std::optional<HistoryPage> parseHistoryPage(std::string_view payload, std::string* why) {
    if (payload.size() > MaxHistoryAnswerBytes) return refuse(why, "the answer is too long");
    const std::size_t headerEnd = std::min(payload.find('\n'), payload.size());
    if (headerEnd > MaxHistoryHeaderBytes) return refuse(why, "the answer has no header");
    HistoryPage page;
    bool isError = false;
    if (!readHeader(payload.substr(0, headerEnd), page, isError))
        return refuse(why, "the answer's header is not one");
    if (isError) {
        // A fresh page drops any numbers the header also gave, and the text is never left empty,
        // so a filled error marks this case.
        HistoryPage error;
        error.error = page.error.empty() ? "the station did not say why" : std::move(page.error);
        return error;
    }
    std::size_t at = headerEnd + 1;
    while (at < payload.size()) {
        const std::size_t end = std::min(payload.find('\n', at), payload.size());
        if (end > at) {
            // Checked before decoding, so records never outgrow count, itself at most
            // MaxHistoryPage; a shortfall shows after the loop.
            if (page.records.size() >= page.count)
                return refuse(why, "the answer holds another count of records");
            std::optional<StationRecord> r = decodeRecord(payload.substr(at, end - at));
            if (!r || r->seq != page.from + page.records.size())
                return refuse(why, "a record of the answer is not one, or out of order");
            page.records.push_back(std::move(*r));
        }
        at = end + 1;
    }
    if (page.records.size() != page.count)
        return refuse(why, "the answer holds another count of records");
    return page;
}
