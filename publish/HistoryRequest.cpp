/*
 * Turns a JSON payload into a HistoryRequest and writes the JSON that opens or replaces an answer.
 * Parsing stops at the first thing it rejects and hands back that reason, which historyError() can
 * wrap for the requester. A request is returned only once every key it understands has passed, so
 * a caller never sees a half-read one.
 */
#include "publish/HistoryRequest.h"

#include "recording/RecordTime.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <charconv>
#include <cmath>

namespace {

// JSON numbers are doubles: whole numbers up to 2^53 are exact.
constexpr double MaxExact = 9007199254740992.0;

// Leaves out as it was when it returns false. The range is checked before the cast, so 1.5, -1 and
// 1e300 are refused and the conversion cannot overflow.
bool wholeNumber(const QJsonValue& v, std::int64_t& out) {
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > MaxExact) return false;
    out = static_cast<std::int64_t>(d);
    return true;
}

std::optional<HistoryRequest> fail(std::string* error, const char* why) {
    if (error) *error = why;
    return std::nullopt;
}

// An int64 takes at most 20 characters, sign included, so the buffer always suffices and the
// result of to_chars needs no check.
void appendNumber(std::int64_t n, std::string& out) {
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
}

} // namespace

std::optional<HistoryRequest> parseHistoryRequest(std::string_view payload, std::string* error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(payload.data(), static_cast<qsizetype>(payload.size())), &parseError);
    if (parseError.error != QJsonParseError::NoError) return fail(error, "not JSON");
    if (!doc.isObject()) return fail(error, "not a JSON object");
    const QJsonObject o = doc.object();
    const bool hasFrom = o.contains(QLatin1String("from"));
    const bool hasStart = o.contains(QLatin1String("start"));
    const bool hasSince = o.contains(QLatin1String("since"));
    // Counts the keys present, whatever their values: {"from":null} passes here and fails below as
    // a bad seq.
    if (int(hasFrom) + int(hasStart) + int(hasSince) != 1)
        return fail(error, "give one of from, start or since");

    HistoryRequest r;
    if (hasFrom) {
        if (!wholeNumber(o.value(QLatin1String("from")), r.from))
            return fail(error, "from takes a seq, a whole number >= 0");
    } else if (hasStart) {
        // toString() gives an empty string for a value of another type, so {"start":5} is refused
        // here too.
        if (o.value(QLatin1String("start")).toString() != QLatin1String("recording"))
            return fail(error, "start takes \"recording\"");
        r.start = HistoryRequest::Start::Recording;
    } else {
        const QByteArray text = o.value(QLatin1String("since")).toString().toUtf8();
        const std::optional<std::int64_t> time = parseRecordTime(
            std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
        if (!time) return fail(error, "since takes a UTC time such as 2026-12-16T09:30:00.000Z");
        r.start = HistoryRequest::Start::Since;
        r.sinceMs = *time;
    }
    if (o.contains(QLatin1String("max"))) {
        std::int64_t max = 0;
        if (!wholeNumber(o.value(QLatin1String("max")), max))
            return fail(error, "max takes a whole number >= 0");
        // Cut while still 64 bits wide: 9000000000 becomes MaxHistoryPage, where a cast to int
        // first would mangle it. 0 stays 0.
        r.max = static_cast<int>(std::min<std::int64_t>(max, MaxHistoryPage));
    }
    if (o.contains(QLatin1String("to"))) {
        std::int64_t to = 0;
        if (!wholeNumber(o.value(QLatin1String("to")), to))
            return fail(error, "to takes a seq, a whole number >= 0");
        // Set only when the key is there, so "to":0 stays distinct from no upper end.
        r.to = to;
    }
    return r;
}

// Built by hand as it holds only numbers and fixed keys, so nothing needs escaping. What out
// already holds is kept.
void appendHistoryHeader(const HistoryHeader& h, std::string& out) {
    out += "{\"from\":";
    appendNumber(h.from, out);
    out += ",\"count\":";
    appendNumber(h.count, out);
    out += ",\"next\":";
    appendNumber(h.next, out);
    out += ",\"newest\":";
    appendNumber(h.newest, out);
    if (h.gone) {
        out += ",\"gone\":[";
        appendNumber(h.gone->first, out);
        out += ',';
        appendNumber(h.gone->second, out);
        out += ']';
    }
    out += '}';
}

// QJsonDocument escapes the reason, which may itself hold quotes, as the one for start does;
// Compact keeps it to one line.
std::string historyError(std::string_view why) {
    const QJsonObject o{{QStringLiteral("error"),
                         QString::fromUtf8(why.data(), static_cast<qsizetype>(why.size()))}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}
