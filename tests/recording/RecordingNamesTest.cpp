/*
 * Checks how recordings are named, how names are read back and how recordings are put in order. A
 * new name holds the port and the UTC second of the first record; an old one holds local time and
 * no port, and both must parse to the same kind of RecordingName. Ordering uses the time of the
 * first record, read from the file by recordingOrderKey, and falls back on what the names say when
 * those times are equal. Expected local times are computed in the machine's own zone, so the tests
 * do not depend on where they run.
 */
#include "recording/RecordingNames.h"

#include "../support/QtPrint.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

// Stands outside the unnamed namespace because GoogleTest looks it up in the namespace of
// RecordingName, which is the global one. Inside, it would not be found.
inline void PrintTo(const RecordingName& n, std::ostream* os) {
    *os << "{port \"" << n.port.toStdString() << "\", " << n.utcMs << ", copy " << n.copy
        << (n.old ? ", old}" : "}");
}

namespace {

// 2026-12-16T09:30:00.000Z
constexpr qint64 T0 = 1797413400000;
// 2026-10-25T00:30:00Z: 02:30 summer time in central Europe, an hour before the clocks go back
// and the local half hour comes again.
constexpr qint64 BeforeFallBack = 1792888200000;

qint64 utc(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toMSecsSinceEpoch();
}
// Old names carry local time, so their expected values go through the system's zone, while utc()
// above gives the same result on any machine.
qint64 local(int y, int mo, int d, int h, int mi, int s) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::systemTimeZone())
        .toMSecsSinceEpoch();
}

struct PortCase {
    const char* name;
    QString port;
    QString named;
};

void PrintTo(const PortCase& c, std::ostream* os) {
    *os << c.name;
}

class PortName : public testing::TestWithParam<PortCase> {};

TEST_P(PortName, IsTheDevicesFileNameMadeSafe) {
    EXPECT_EQ(recordingPortName(GetParam().port), GetParam().named);
}

// The last part of the path is kept, except that a pseudo-terminal also keeps "pts", as "3" alone
// would say little. Replacement works by character and not by byte: the two UTF-8 bytes c3 84 are
// one letter and give one underscore.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortName,
    testing::Values(
        PortCase{"DevicePath", "/dev/ttyUSB0", "ttyUSB0"},
        PortCase{"BareName", "ttyUSB0", "ttyUSB0"},
        PortCase{"PseudoTerminalKeepsItsFolder", "/dev/pts/3", "pts3"},
        PortCase{"WindowsName", "COM3", "COM3"},
        PortCase{"WindowsDeviceNamespace", "\\\\.\\COM10", "COM10"},
        PortCase{"LinkByIdKeepsItsDashes",
                 "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                 "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
        PortCase{"UnsafeCharactersBecomeUnderscores", "/tmp/my line:1*?", "my_line_1__"},
        PortCase{"NonAsciiBecomesUnderscores", QString::fromUtf8("/dev/tty\xc3\x84"), "tty_"},
        PortCase{"TrailingSlash", "/dev/ttyS1/", "ttyS1"},
        PortCase{"CutTo64", "/dev/" + QString(100, 'x'), QString(64, 'x')},
        PortCase{"NoPort", "", ""}),
    [](const testing::TestParamInfo<PortCase>& p) { return std::string(p.param.name); });

struct FileNameCase {
    const char* name;
    qint64 utcMs;
    QString port;
    int copy;
    QString fileName;
};

void PrintTo(const FileNameCase& c, std::ostream* os) {
    *os << c.name;
}

class NewFileName : public testing::TestWithParam<FileNameCase> {};

TEST_P(NewFileName, NamesThePortAndTheUtcSecondOfTheFirstRecord) {
    const FileNameCase& c = GetParam();
    EXPECT_EQ(recordingFileName(c.utcMs, c.port, c.copy), c.fileName);
    const std::optional<RecordingName> parsed = parseRecordingFileName(c.fileName);
    ASSERT_TRUE(parsed);
    // The name holds whole seconds, so T0 + 999 reads back as T0. The port reads back in its
    // shortened form: "/dev/pts/3" comes back as "pts3".
    EXPECT_EQ(*parsed, (RecordingName{recordingPortName(c.port), c.utcMs / 1000 * 1000,
                                      std::max(c.copy, 1), false}));
}

// DashedPort shows why a name must be read from its end: the port may hold dashes itself, so the
// first dash after the prefix does not mark where the time begins.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewFileName,
    testing::Values(
        FileNameCase{"Port", T0, "/dev/ttyUSB0", 1, "nivrec-ttyUSB0-20261216T093000Z.txt"},
        FileNameCase{"MillisecondsAreLeftOut", T0 + 999, "ttyUSB0", 1,
                     "nivrec-ttyUSB0-20261216T093000Z.txt"},
        FileNameCase{"PseudoTerminalCopy", T0, "/dev/pts/3", 2,
                     "nivrec-pts3-20261216T093000Z-2.txt"},
        FileNameCase{"TwelfthCopy", T0, "COM3", 12, "nivrec-COM3-20261216T093000Z-12.txt"},
        FileNameCase{"DashedPort", T0, "/dev/serial/by-id/usb-a-port0", 1,
                     "nivrec-usb-a-port0-20261216T093000Z.txt"},
        FileNameCase{"NoPort", T0, "", 1, "nivrec-20261216T093000Z.txt"},
        FileNameCase{"NoPortCopy", T0, "", 3, "nivrec-20261216T093000Z-3.txt"},
        FileNameCase{"NewYear", utc(2027, 1, 1, 0, 0, 0), "ttyS0", 1,
                     "nivrec-ttyS0-20270101T000000Z.txt"}),
    [](const testing::TestParamInfo<FileNameCase>& p) { return std::string(p.param.name); });

TEST(RecordingNames, TheLockIsBesideTheRecording) {
    EXPECT_EQ(lockFileOf("/r/nivrec-pts3-20261216T093000Z.txt"),
              "/r/nivrec-pts3-20261216T093000Z.txt.lock");
}

// In local time the half hour before the clocks go back comes twice: its recordings would share
// a name. In UTC each has its own, in the order they began.
TEST(RecordingNames, TheHourTheClocksGoBackNamesEachFileApartInOrder) {
    const QString first = recordingFileName(BeforeFallBack, "ttyS0");
    // One hour later in UTC: 00:30 is 02:30 in summer time, and 01:30 is 02:30 again in winter
    // time.
    const QString second = recordingFileName(BeforeFallBack + 3600 * 1000, "ttyS0");
    // A named zone, and not the system's, so that the clock change takes place wherever the test
    // runs.
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(BeforeFallBack, berlin).time(),
              QDateTime::fromMSecsSinceEpoch(BeforeFallBack + 3600 * 1000, berlin).time());
    EXPECT_EQ(first, "nivrec-ttyS0-20261025T003000Z.txt");
    EXPECT_EQ(second, "nivrec-ttyS0-20261025T013000Z.txt");
    EXPECT_LT(first, second);
    // With both keys equal, the decision falls to the times in the names.
    EXPECT_TRUE(recordedBefore(0, first, 0, second));
}

struct ParseCase {
    const char* name;
    QString fileName;
    // Empty when the name is not that of a recording and must be left alone.
    std::optional<RecordingName> parsed;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseName : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseName, ReadsOldAndNewNamesAndNothingElse) {
    EXPECT_EQ(parseRecordingFileName(GetParam().fileName), GetParam().parsed);
}

// Depends on the machine's zone and is worked out at run time, so it cannot be constexpr like T0.
const qint64 OldT0 = local(2026, 12, 16, 9, 30, 0);

// The first copy is written without a suffix, so "-1" and "-0" are refused and a recording has one
// spelling only. In PortThatLooksLikeADate the part with T and Z is the time, and the eight digits
// before it are the port.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseName,
    testing::Values(
        ParseCase{"New", "nivrec-ttyUSB0-20261216T093000Z.txt",
                  RecordingName{"ttyUSB0", T0, 1, false}},
        ParseCase{"NewCopy", "nivrec-pts3-20261216T093000Z-2.txt",
                  RecordingName{"pts3", T0, 2, false}},
        ParseCase{"NewWithoutPort", "nivrec-20261216T093000Z-10.txt",
                  RecordingName{"", T0, 10, false}},
        ParseCase{"PortThatLooksLikeADate", "nivrec-20261216-20261216T093000Z.txt",
                  RecordingName{"20261216", T0, 1, false}},
        ParseCase{"Old", "nivrec-20261216-093000.txt", RecordingName{"", OldT0, 1, true}},
        ParseCase{"OldSecond", "nivrec-20261216-093000-2.txt", RecordingName{"", OldT0, 2, true}},
        ParseCase{"OldTenth", "nivrec-20261216-093000-10.txt", RecordingName{"", OldT0, 10, true}},
        ParseCase{"ExplicitFirstIsNotOurs", "nivrec-ttyS0-20261216T093000Z-1.txt", std::nullopt},
        ParseCase{"OldExplicitFirstIsNotOurs", "nivrec-20261216-093000-1.txt", std::nullopt},
        ParseCase{"ZeroIsNotOurs", "nivrec-20261216-093000-0.txt", std::nullopt},
        ParseCase{"TheLockIsNotARecording", "nivrec-ttyS0-20261216T093000Z.txt.lock", std::nullopt},
        ParseCase{"OtherExtension", "nivrec-20261216-093000.TXT", std::nullopt},
        ParseCase{"ShortStamp", "nivrec-2026121-093000.txt", std::nullopt},
        ParseCase{"NoZone", "nivrec-ttyS0-20261216T093000.txt", std::nullopt},
        ParseCase{"MonthThirteen", "nivrec-ttyS0-20261316T093000Z.txt", std::nullopt},
        ParseCase{"OldHour24", "nivrec-20261216-243000.txt", std::nullopt},
        ParseCase{"SpaceInThePort", "nivrec-tty S0-20261216T093000Z.txt", std::nullopt},
        ParseCase{"OtherPrefix", "capture-ttyS0-20261216T093000Z.txt", std::nullopt},
        ParseCase{"WordForSuffix", "nivrec-20261216-093000-copy.txt", std::nullopt},
        ParseCase{"PublishingPosition", "nivrec-publish-lab.position", std::nullopt}),
    [](const testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.name); });

struct OrderCase {
    const char* name;
    // The time of the recording's first record, which outweighs whatever the name says.
    std::int64_t keyA;
    QString nameA;
    std::int64_t keyB;
    QString nameB;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class Order : public testing::TestWithParam<OrderCase> {};

// Each case's A comes before its B, and B never before A.
TEST_P(Order, OneOrderForEveryReader) {
    // Both directions are checked because sorting needs a strict order: a comparison that held
    // both ways would break std::sort.
    const OrderCase& c = GetParam();
    EXPECT_TRUE(recordedBefore(c.keyA, c.nameA, c.keyB, c.nameB));
    EXPECT_FALSE(recordedBefore(c.keyB, c.nameB, c.keyA, c.nameA));
}

// The cases go down the tie-breaks in turn: first record, time in the name, port, copy. In
// FirstRecordFirst, A's name is a second later but its first record is 1 ms earlier, and A wins.
// Copies compare as numbers, so 2 comes before 10, although "-10" sorts before "-2" as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Order,
    testing::Values(
        OrderCase{"FirstRecordFirst", T0, "nivrec-ttyS0-20261216T093001Z.txt", T0 + 1,
                  "nivrec-ttyS0-20261216T093000Z.txt"},
        OrderCase{"OldBeforeNewByFirstRecord", T0, "nivrec-20261216-103000.txt", T0 + 1000,
                  "nivrec-ttyS0-20261216T093001Z.txt"},
        OrderCase{"NewBeforeOldByFirstRecord", T0, "nivrec-ttyS0-20261216T093000Z.txt", T0 + 1000,
                  "nivrec-20261216-083000.txt"},
        // The clocks went back: the later old name sorts first, its first record does not.
        OrderCase{"OldNamesAcrossTheFallBack", BeforeFallBack, "nivrec-20261025-023000.txt",
                  BeforeFallBack + 3600 * 1000, "nivrec-20261025-021000.txt"},
        OrderCase{"SameFirstRecordThenNameTime", T0, "nivrec-ttyS0-20261216T093000Z.txt", T0,
                  "nivrec-ttyS0-20261216T093001Z.txt"},
        OrderCase{"SameTimesThenPort", T0, "nivrec-ttyS0-20261216T093000Z.txt", T0,
                  "nivrec-ttyS1-20261216T093000Z.txt"},
        OrderCase{"SameTimesAndPortThenCopy", T0, "nivrec-ttyS0-20261216T093000Z-2.txt", T0,
                  "nivrec-ttyS0-20261216T093000Z-10.txt"},
        OrderCase{"FirstCopyBeforeSecond", T0, "nivrec-ttyS0-20261216T093000Z.txt", T0,
                  "nivrec-ttyS0-20261216T093000Z-2.txt"},
        OrderCase{"OldCopies", T0, "nivrec-20261216-093000-2.txt", T0,
                  "nivrec-20261216-093000-10.txt"}),
    [](const testing::TestParamInfo<OrderCase>& p) { return std::string(p.param.name); });

// Names alone, as when no file has a whole line yet: a folder from before the upgrade and after
// it sorts by the times the names give, in UTC.
TEST(RecordingNames, WithoutFirstRecordsOldAndNewNamesSortByTheirTimes) {
    const QString older = recordingFileName(OldT0 - 3600 * 1000, "ttyS0");
    // Given out of order, with old and new names mixed. The old ones are turned from local time
    // into UTC before they are compared, so the expected order holds in any zone.
    std::vector<QString> names{"nivrec-20261216-093000-2.txt", older,
                               recordingFileName(OldT0 + 1000, "ttyS0"),
                               "nivrec-20261216-093000.txt"};
    // Equal keys of 0 leave the whole decision to the names.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return recordedBefore(0, a, 0, b); });
    EXPECT_EQ(names, (std::vector<QString>{older, "nivrec-20261216-093000.txt",
                                           "nivrec-20261216-093000-2.txt",
                                           recordingFileName(OldT0 + 1000, "ttyS0")}));
}

struct KeyCase {
    const char* name;
    std::string content;
    bool keyed;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class OrderKey : public testing::TestWithParam<KeyCase> {};

// The key is the first record's time once that line is whole, however long it is.
TEST_P(OrderKey, IsTheFirstRecordsTimeOnceItsLineIsWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("nivrec-ttyS0-20261216T093000Z.txt");
    QFile f(path);
    // Opened without text mode, so that the CR and LF of the content reach the file unchanged.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(GetParam().content.data(), static_cast<qint64>(GetParam().content.size()));
    // QFile buffers its writes; closing puts the bytes in the file before it is read through its
    // path.
    f.close();
    // A value the function would not give for these files, so the check below also shows that the
    // key is left untouched when no whole line is found.
    std::int64_t key = -1;
    EXPECT_EQ(recordingOrderKey(path, &key), GetParam().keyed);
    // T0 + 123 comes from the record; the file's name would give T0 without the milliseconds.
    EXPECT_EQ(key, GetParam().keyed ? T0 + 123 : -1);
}

const std::string Time = "2026-12-16T09:30:00.123Z\t";

// Wholeness depends on the line end and not on the length: 65535 characters with CR and LF give a
// key, while 1000 without them give none, because the record may still be in the middle of being
// written.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderKey,
    testing::Values(KeyCase{"ShortRecord", Time + "06/10/31/07, 1.567\r\n", true},
                    KeyCase{"RecordLongerThanTheHead", Time + std::string(1000, 'x') + "\r\n",
                            true},
                    KeyCase{"TheLongestRecord", Time + std::string(65535, 'x') + "\r\n", true},
                    KeyCase{"LongLineNotWholeYet", Time + std::string(1000, 'x'), false},
                    KeyCase{"Empty", "", false}),
    [](const testing::TestParamInfo<KeyCase>& p) { return std::string(p.param.name); });

} // namespace
