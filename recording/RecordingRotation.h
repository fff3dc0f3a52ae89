#pragma once

#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <limits>
#include <optional>

// When a recorder ends one recording and goes on in a new one: at local midnight (the
// default), at each local hour, once a file holds a given size, or never (one file a run).
// The recorder's writer decides it record by record: a record whose arrival time reaches the
// end of its file's day or hour, or that would take its file past the size, is the first of the
// next file, so no record is lost or written twice across a rotation. Times are the records'
// own (UTC milliseconds), and the day and the hour are those of the zone given, so tests put
// midnight wherever they want it.
class RecordingRotation {
  public:
    enum class Kind { Never, Daily, Hourly, Size };
    static constexpr std::int64_t Never = std::numeric_limits<std::int64_t>::max();
    // The smallest size parse() takes: smaller files would only be many.
    static constexpr std::int64_t SmallestParsedSize = 1000;

    // Daily, in this machine's time zone.
    RecordingRotation();
    static RecordingRotation never();
    static RecordingRotation daily(const QTimeZone& zone = QTimeZone::systemTimeZone());
    static RecordingRotation hourly(const QTimeZone& zone = QTimeZone::systemTimeZone());
    // A file ends before the record that would take it past bytes (at least 1); a file holds
    // at least one record, however long.
    static RecordingRotation bySize(std::int64_t bytes);

    // "daily", "hourly", "never" or a size: a number (a fraction allowed) and a unit, kB, MB or
    // GB (powers of 1000, also k, M, G) or KiB, MiB, GiB (powers of 1024), of at least
    // SmallestParsedSize bytes. Case is ignored but for the "i". nullopt for anything else.
    // Daily and hourly go by this machine's time zone.
    static std::optional<RecordingRotation> parse(const QString& text);
    // In the form parse() takes, the size in the largest unit that holds it whole ("100MB").
    QString text() const;

    Kind kind() const { return m_kind; }
    // Size: the bytes a file may hold; 0 otherwise.
    std::int64_t sizeLimit() const { return m_kind == Kind::Size ? m_bytes : 0; }
    // For a file whose first record arrived at firstUtcMs: the time from which records go to the
    // next file, the first local midnight (Daily) or start of an hour (Hourly) after it. Never for
    // the other kinds.
    std::int64_t endOf(std::int64_t firstUtcMs) const;

    bool operator==(const RecordingRotation& o) const {
        return m_kind == o.m_kind && m_bytes == o.m_bytes && m_zone == o.m_zone;
    }
    bool operator!=(const RecordingRotation& o) const { return !(*this == o); }

  private:
    RecordingRotation(Kind kind, std::int64_t bytes, const QTimeZone& zone);

    Kind m_kind;
    std::int64_t m_bytes;
    QTimeZone m_zone;
};
