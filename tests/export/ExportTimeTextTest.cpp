/*
 * Checks the UTC and local time texts of an export against a second source: recordTimeText for
 * UTC, and Qt's time-zone data for local time. Each test sends its moments through one
 * ExportTimeText, so whatever the object keeps from one call meets the next. For local time the
 * process's zone is set before that object is made and stays set until the test ends.
 */
#include "export/ExportTimeText.h"

#include "ExportSupport.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using exporttest::At;
using exporttest::TimeZoneScope;

namespace {

// The buffer has exactly the text's length and starts as NULs, so a character left unwritten shows
// up in the comparison.
std::string utcText(ExportTimeText& times, std::int64_t utcMs) {
    std::string text(RecordTimeLength, '\0');
    times.writeUtc(utcMs, text.data());
    return text;
}

std::string localText(ExportTimeText& times, std::int64_t utcMs) {
    std::string text(LocalTimeTextLength, '\0');
    times.writeLocal(utcMs, text.data());
    return text;
}

// The zone's own account of the moment, from Qt's reading of the time-zone database.
std::string expectedLocal(const QTimeZone& zone, std::int64_t utcMs) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMs, zone);
    const int offset = local.offsetFromUtc();
    // The sign is printed apart from the digits: an offset of -12600 s gives 210 minutes and
    // "-03:30", where dividing the negative number would put a second minus before the 30.
    const int minutes = std::abs(offset) / 60;
    return (local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
            QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60))
        .toStdString();
}

// One object through all the moments in turn, so a second it keeps is never taken for another.
TEST(ExportTimeText, UtcIsTheRecordingsTime) {
    ExportTimeText times;
    // At ends in .123, so At + 876 is the last millisecond of its second, At + 877 the first of
    // the next and At - 123 the first of its own. Below zero, -1 and -1000 share a second and
    // -1001 falls in the one before, which rounding towards zero would get wrong.
    const std::int64_t moments[] = {At,
                                    At + 1,
                                    At + 876,
                                    At + 877,
                                    At - 123,
                                    -1,
                                    0,
                                    -999,
                                    -1000,
                                    -1001,
                                    1000,
                                    At,
                                    MinRecordTime,
                                    MaxRecordTime,
                                    MaxRecordTime + 5,
                                    MinRecordTime - 5};
    for (const std::int64_t ms : moments)
        EXPECT_EQ(utcText(times, ms), recordTimeText(ms)) << ms;
}

class LocalTime : public testing::TestWithParam<const char*> {};

TEST_P(LocalTime, IsTheZonesTimeWithItsOffsetAcrossEveryChange) {
    const TimeZoneScope scope(GetParam());
    const QTimeZone zone{QByteArray(GetParam())};
    ASSERT_TRUE(zone.isValid());
    std::vector<std::int64_t> moments = {At, At + 1, -300000000000, 0, 1500000000999};
    const QDateTime from =
        QDateTime::fromString(QStringLiteral("2024-01-01T00:00:00Z"), Qt::ISODate);
    const QDateTime to = QDateTime::fromString(QStringLiteral("2027-01-01T00:00:00Z"), Qt::ISODate);
    for (const QTimeZone::OffsetData& change : zone.transitions(from, to)) {
        const std::int64_t t = change.atUtc.toMSecsSinceEpoch();
        // The last millisecond before the change and the first one after it, their neighbours, and
        // an hour to each side, where local times are skipped or repeated.
        for (const std::int64_t d : {-3600000, -1001, -1, 0, 1, 999, 3600000})
            moments.push_back(t + d);
    }
    ExportTimeText times;
    for (const std::int64_t ms : moments)
        EXPECT_EQ(localText(times, ms), expectedLocal(zone, ms)) << ms;
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTime,
                         testing::Values("UTC", "Europe/Berlin", "America/New_York",
                                         "America/St_Johns", "Australia/Lord_Howe", "Asia/Kolkata"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             // Test names may not hold a slash, so Europe/Berlin becomes
                             // Europe_Berlin.
                             std::string name = p.param;
                             for (char& c : name)
                                 if (c == '/') c = '_';
                             return name;
                         });

TEST(ExportTimeText, LocalTimeOfAKnownMoment) {
    const TimeZoneScope scope("Europe/Berlin");
    ExportTimeText times;
    EXPECT_EQ(localText(times, At), "2026-12-16T10:30:00.123+01:00");
    // 153 days before 16 December is 16 July, when Berlin is two hours ahead. LL keeps the
    // product, 13219200000, from overflowing an int.
    EXPECT_EQ(localText(times, At - 153 * 86400000LL), "2026-07-16T11:30:00.123+02:00");
}

} // namespace
