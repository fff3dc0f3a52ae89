/*
 * Holds a rule for ending recordings as a kind, a byte limit and a time zone, and turns it from
 * and into text. parse() and the named factories make the rule, and endOf() works out from a
 * file's first record time when a daily or hourly file ends. Nothing here watches a file's size:
 * for that kind endOf() gives Never, and the limit is there to be read through sizeLimit().
 */
#include "recording/RecordingRotation.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::int64_t HourMs = 3600 * 1000;

struct Unit {
    const char* name;
    std::int64_t bytes;
};
// Largest first: text() writes a size in the largest unit that holds it whole.
constexpr Unit Units[] = {{"GiB", std::int64_t{1} << 30}, {"GB", 1000000000},
                          {"MiB", std::int64_t{1} << 20}, {"MB", 1000000},
                          {"KiB", std::int64_t{1} << 10}, {"kB", 1000}};

// Rounds towards minus infinity, where plain division rounds towards zero: floorDiv(-1, HourMs) is
// -1, so times before 1970 fall in the right hour.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

} // namespace

RecordingRotation::RecordingRotation()
    : RecordingRotation(Kind::Daily, 0, QTimeZone::systemTimeZone()) {}

RecordingRotation::RecordingRotation(Kind kind, std::int64_t bytes, const QTimeZone& zone)
    : m_kind(kind), m_bytes(bytes), m_zone(zone) {}

RecordingRotation RecordingRotation::never() {
    // The zone plays no part here, but operator== compares it, so a fixed one keeps two such rules
    // equal.
    return {Kind::Never, 0, QTimeZone::utc()};
}

RecordingRotation RecordingRotation::daily(const QTimeZone& zone) {
    return {Kind::Daily, 0, zone};
}

RecordingRotation RecordingRotation::hourly(const QTimeZone& zone) {
    return {Kind::Hourly, 0, zone};
}

RecordingRotation RecordingRotation::bySize(std::int64_t bytes) {
    return {Kind::Size, std::max<std::int64_t>(bytes, 1), QTimeZone::utc()};
}

std::optional<RecordingRotation> RecordingRotation::parse(const QString& text) {
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("daily")) return daily();
    if (word == QLatin1String("hourly")) return hourly();
    if (word == QLatin1String("never")) return never();
    static const QRegularExpression size(
        QStringLiteral("^([0-9]+(?:\\.[0-9]+)?) ?([kmg])(?:(i)b|b)?$"),
        QRegularExpression::CaseInsensitiveOption);
    // Matches the text in its own case, not word, because the check for "IB" below needs it.
    const QRegularExpressionMatch m = size.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    if (m.hasCaptured(3) && m.captured(3) != QLatin1String("i")) return std::nullopt; // "IB"
    const int power = QStringLiteral("kmg").indexOf(m.captured(2).toLower()) + 1;
    const double base = m.hasCaptured(3) ? 1024 : 1000;
    // "1.5MiB" has power 2 and base 1024, which gives 1572864 bytes; "10M" has base 1000 and gives
    // 10000000.
    const double bytes = m.captured(1).toDouble() * std::pow(base, power);
    // The upper bound keeps llround() within 64 bits.
    if (!(bytes >= SmallestParsedSize) || bytes > 1e18) return std::nullopt;
    return bySize(std::llround(bytes));
}

QString RecordingRotation::text() const {
    switch (m_kind) {
    case Kind::Never:
        return QStringLiteral("never");
    case Kind::Daily:
        return QStringLiteral("daily");
    case Kind::Hourly:
        return QStringLiteral("hourly");
    case Kind::Size:
        break;
    }
    // 1536000 is no whole number of GiB, GB, MiB or MB, so it becomes "1500KiB".
    for (const Unit& unit : Units)
        if (m_bytes % unit.bytes == 0)
            return QString::number(m_bytes / unit.bytes) + QLatin1String(unit.name);
    // Three decimals of a kB are single bytes, so nothing is rounded away: 1234 gives "1.234kB".
    return QString::number(static_cast<double>(m_bytes) / 1000, 'f', 3) + QLatin1String("kB");
}

std::int64_t RecordingRotation::endOf(std::int64_t firstUtcMs) const {
    switch (m_kind) {
    case Kind::Never:
    case Kind::Size:
        return Never;
    case Kind::Hourly: {
        // By the offset at the file's start: a change of summer time moves whole hours, so the
        // hours still begin where the offset's own do.
        const std::int64_t offset =
            std::int64_t{m_zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(firstUtcMs, m_zone))} *
            1000;
        // Rounds in local time, then goes back to UTC. At an offset of 5:30 a first record at 0 is
        // at 05:30 local, so the file ends at 06:00 local, 1800000 ms in UTC.
        return (floorDiv(firstUtcMs + offset, HourMs) + 1) * HourMs - offset;
    }
    case Kind::Daily: {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(firstUtcMs, m_zone);
        // Steps the date, not 24 hours, so a day of 23 or 25 hours still ends at its own midnight.
        const QDateTime midnight(local.date().addDays(1), QTime(0, 0), m_zone);
        // A zone whose clocks skip midnight on that day starts it at the end of the gap.
        return std::max<std::int64_t>(midnight.toMSecsSinceEpoch(), firstUtcMs + 1);
    }
    }
    return Never;
}
