#include "recording/RecordingRotation.h"

#include "../support/QtPrint.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <optional>

inline void PrintTo(const RecordingRotation& r, std::ostream* os) {
    *os << r.text().toStdString();
}

namespace {

constexpr std::int64_t Never = RecordingRotation::Never;
constexpr std::int64_t Hour = 3600 * 1000;

// 2026-12-16T09:30:00.000Z
constexpr std::int64_t T0 = 1797413400000;

std::int64_t utc(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toMSecsSinceEpoch();
}

// A zone whose midnight falls at T0 + secondsAfterT0 (less than a day).
QTimeZone midnightAt(int secondsAfterT0) {
    const int timeOfDay = 9 * 3600 + 30 * 60 + secondsAfterT0; // of that moment, in UTC
    int offset = -timeOfDay;
    if (offset < -12 * 3600) offset += 24 * 3600;
    return QTimeZone(offset);
}

const QTimeZone Berlin("Europe/Berlin");
const QTimeZone Kolkata("Asia/Kolkata");

struct EndCase {
    const char* name;
    RecordingRotation rotation;
    std::int64_t first;
    std::int64_t end;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class FileEnd : public testing::TestWithParam<EndCase> {};

TEST_P(FileEnd, IsTheNextLocalMidnightOrHourAfterTheFirstRecord) {
    EXPECT_EQ(GetParam().rotation.endOf(GetParam().first), GetParam().end);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileEnd,
    testing::Values(EndCase{"DailyInUtc", RecordingRotation::daily(QTimeZone::utc()), T0,
                            utc(2026, 12, 17, 0, 0)},
                    EndCase{"DailyMidnightPutAnywhere", RecordingRotation::daily(midnightAt(5)), T0,
                            T0 + 5000},
                    EndCase{"DailyMidnightAfterManyHours",
                            RecordingRotation::daily(midnightAt(20000)), T0, T0 + 20000 * 1000},
                    EndCase{"DailyFromMidnightIsADay", RecordingRotation::daily(midnightAt(5)),
                            T0 + 5000, T0 + 5000 + 24 * Hour},
                    // Summer time begins: the local day has 23 hours.
                    EndCase{"DailyOnTheDayClocksGoForward", RecordingRotation::daily(Berlin),
                            utc(2026, 3, 28, 23, 0), utc(2026, 3, 29, 22, 0)},
                    // Summer time ends: the local day has 25 hours.
                    EndCase{"DailyOnTheDayClocksGoBack", RecordingRotation::daily(Berlin),
                            utc(2026, 10, 24, 22, 0), utc(2026, 10, 25, 23, 0)},
                    EndCase{"HourlyInUtc", RecordingRotation::hourly(QTimeZone::utc()), T0,
                            utc(2026, 12, 16, 10, 0)},
                    EndCase{"HourlyOnTheHour", RecordingRotation::hourly(QTimeZone::utc()),
                            utc(2026, 12, 16, 10, 0), utc(2026, 12, 16, 11, 0)},
                    EndCase{"HourlyInAHalfHourZone", RecordingRotation::hourly(Kolkata), T0,
                            utc(2026, 12, 16, 10, 30)},
                    // 02:30 summer time, then 02:00 winter time: each local hour is a file.
                    EndCase{"HourlyBeforeTheClocksGoBack", RecordingRotation::hourly(Berlin),
                            utc(2026, 10, 25, 0, 30), utc(2026, 10, 25, 1, 0)},
                    EndCase{"HourlyAfterTheClocksGoBack", RecordingRotation::hourly(Berlin),
                            utc(2026, 10, 25, 1, 0), utc(2026, 10, 25, 2, 0)},
                    EndCase{"BySizeHasNoTime", RecordingRotation::bySize(1000), T0, Never},
                    EndCase{"NeverHasNoTime", RecordingRotation::never(), T0, Never}),
    [](const testing::TestParamInfo<EndCase>& p) { return std::string(p.param.name); });

struct ParseCase {
    const char* name;
    const char* text;
    std::optional<RecordingRotation::Kind> kind; // nullopt: refused
    std::int64_t bytes;
    const char* shown;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseRotation : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseRotation, TakesAWordOrASizeWithItsUnit) {
    const ParseCase& c = GetParam();
    const std::optional<RecordingRotation> r = RecordingRotation::parse(c.text);
    ASSERT_EQ(r.has_value(), c.kind.has_value());
    if (!r) return;
    EXPECT_EQ(r->kind(), *c.kind);
    EXPECT_EQ(r->sizeLimit(), c.bytes);
    EXPECT_EQ(r->text(), c.shown);
    EXPECT_EQ(RecordingRotation::parse(r->text()), r); // what it shows, it reads back
}

using Kind = RecordingRotation::Kind;

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRotation,
    testing::Values(ParseCase{"Daily", "daily", Kind::Daily, 0, "daily"},
                    ParseCase{"HourlyInCapitals", "Hourly", Kind::Hourly, 0, "hourly"},
                    ParseCase{"Never", "never", Kind::Never, 0, "never"},
                    ParseCase{"Megabytes", "100MB", Kind::Size, 100000000, "100MB"},
                    ParseCase{"ShortUnit", "100M", Kind::Size, 100000000, "100MB"},
                    ParseCase{"SpaceBeforeTheUnit", "100 mb", Kind::Size, 100000000, "100MB"},
                    ParseCase{"Fraction", "1.5G", Kind::Size, 1500000000, "1500MB"},
                    ParseCase{"Kibibytes", "512KiB", Kind::Size, 524288, "512KiB"},
                    ParseCase{"Gibibytes", "2gib", Kind::Size, 2147483648, "2GiB"},
                    ParseCase{"Smallest", "1kB", Kind::Size, 1000, "1kB"},
                    ParseCase{"Empty", "", std::nullopt, 0, ""},
                    ParseCase{"NumberWithoutUnit", "100", std::nullopt, 0, ""},
                    ParseCase{"OtherWord", "weekly", std::nullopt, 0, ""},
                    ParseCase{"Zero", "0MB", std::nullopt, 0, ""},
                    ParseCase{"TooSmall", "0.5kB", std::nullopt, 0, ""},
                    ParseCase{"Negative", "-1MB", std::nullopt, 0, ""},
                    ParseCase{"Exponent", "1e3MB", std::nullopt, 0, ""},
                    ParseCase{"CapitalI", "5KIB", std::nullopt, 0, ""},
                    ParseCase{"UnknownUnit", "10TB", std::nullopt, 0, ""}),
    [](const testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.name); });

TEST(RecordingRotation, TheDefaultIsDailyInThisMachinesZone) {
    EXPECT_EQ(RecordingRotation(), RecordingRotation::daily());
    EXPECT_EQ(RecordingRotation::parse("daily"), RecordingRotation());
}

} // namespace
