// The settings of a line: every setting's default and range from the one table, in a file and
// as nivrec-record's option alike, and today's files read as they are, each window then on its
// own.

#include "capture/LineSettings.h"

#include "QtPrint.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Every setting as text, by its key.
std::map<std::string, std::string> texts(const LineSettings& s) {
    // Going through the table keeps the comparisons below complete: a new row is compared without
    // a change here.
    std::map<std::string, std::string> all;
    for (const LineSetting& row : lineSettingTable())
        all[row.key] = row.text(s).toStdString();
    return all;
}

// The maps must match both ways, so a row added to the table fails here until its default is
// listed, and so does one that is taken out.
TEST(LineSettingTable, DefaultsAreWhatAFreshLineHas) {
    const std::map<std::string, std::string> expected = {
        {"ComPort1/Port", "ttyS0"},
        {"ComPort1/BaudRate", "9600"},
        {"ComPort1/DataBits", "8"},
        {"ComPort1/Parity", "None"},
        {"ComPort1/StopBits", "1"},
        {"ComPort1/FlowControl", "None"},
        {"ComPort1/Adapter", ""},
        {"ComPort1/ChosenPort", ""},
        {"Recording/Enabled", "true"},
        {"Recording/Folder", ""},
        {"Recording/SyncSeconds", "1"},
        {"Recording/Rotate", "daily"},
        {"Publish/Enabled", "false"},
        {"Publish/Url", ""},
        {"Publish/Station", ""},
        {"Publish/CaFile", ""},
        {"Publish/History", "true"},
        {"Publish/HistoryRate", ""},
        {"NoData", ""},
    };
    EXPECT_EQ(texts(LineSettings{}), expected);
}

struct RangeCase {
    const char* name;
    const char* key;
    const char* text;
    // This may differ from the text given, as the setting is read back in its own spelling: "even"
    // comes back as "Even", and a NoData of "0" as the empty text.
    const char* taken; // what the setting then says; nullptr: refused, the default stays
};
// GoogleTest finds this by the argument's type and so names the case in its messages; without it
// the struct would be printed as raw bytes.
void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class Range : public testing::TestWithParam<RangeCase> {};

// A file's value, a dialog's and an option's go through the same row: same range, same words.
TEST_P(Range, AFileADialogAndAnOptionTakeTheSame) {
    const RangeCase& c = GetParam();
    const LineSetting* row = lineSettingOfKey(QLatin1String(c.key));
    // ASSERT, since the row is dereferenced from here on and a mistyped key would otherwise crash
    // the test program.
    ASSERT_NE(row, nullptr);
    LineSettings fromFile;
    // Kept from before the take, as a refused value must leave this text unchanged.
    const QString before = row->text(fromFile);
    // The last argument may be null when the caller does not want to be told what the setting
    // takes.
    EXPECT_EQ(row->take(fromFile, QLatin1String(c.text), nullptr), c.taken != nullptr);
    EXPECT_EQ(row->text(fromFile), c.taken ? QLatin1String(c.taken) : before);
    LineSettings fromDialog;
    QString takes;
    EXPECT_EQ(fromDialog.takeKey(QLatin1String(c.key), QLatin1String(c.text), &takes),
              c.taken != nullptr);
    // All settings are compared, not just the one of this key, so a value that also changed a
    // neighbour by one way and not by the other would show.
    EXPECT_EQ(texts(fromDialog), texts(fromFile));
    if (!c.taken) {
        EXPECT_EQ(takes, QLatin1String(row->takes));
    }
    // Some rows have no option, and a flag's option carries its own text and takes none from the
    // command line. Neither can be given c.text, so those cases end here; the flag has its test
    // below.
    if (!row->option || row->flagText) return;
    LineSettings fromOption;
    QString error;
    EXPECT_EQ(fromOption.takeOption(QLatin1String(row->option), QLatin1String(c.text), &error),
              c.taken != nullptr);
    EXPECT_EQ(texts(fromOption), texts(fromFile));
    if (!c.taken) {
        // A refused option is answered in one of two ways: with the option's name and what it
        // takes, or, for the broker's URL, with what is wrong with the address.
        EXPECT_TRUE(
            error.startsWith(QStringLiteral("--%1 takes ").arg(QLatin1String(row->option))) ||
            error.startsWith(QStringLiteral("bad --publish URL: ")))
            << error.toStdString();
    }
}

// The ranges are tried at the edge and just past it, since a wrong comparison shows only there: 60
// seconds of SyncSeconds is taken and 61 refused, 0.1 taken and 0.09 refused. Thirty days are 30 *
// 86400 = 2592000 seconds. NoData's 0 lies outside its range of 1 and up but is taken, as it means
// that the limit comes from the pace.
INSTANTIATE_TEST_SUITE_P(
    Cases, Range,
    testing::Values(RangeCase{"SyncAtItsLeast", "Recording/SyncSeconds", "0.1", "0.1"},
                    RangeCase{"SyncBelowItsLeast", "Recording/SyncSeconds", "0.09", nullptr},
                    RangeCase{"SyncAtItsMost", "Recording/SyncSeconds", "60", "60"},
                    RangeCase{"SyncAboveItsMost", "Recording/SyncSeconds", "61", nullptr},
                    RangeCase{"SyncNotANumber", "Recording/SyncSeconds", "soon", nullptr},
                    RangeCase{"RotateHourly", "Recording/Rotate", "hourly", "hourly"},
                    RangeCase{"RotateAtASize", "Recording/Rotate", "250MB", "250MB"},
                    RangeCase{"RotateTooSmall", "Recording/Rotate", "999", nullptr},
                    RangeCase{"NoDataFromThePace", "NoData", "0", ""},
                    RangeCase{"NoDataBelowASecond", "NoData", "0.5", nullptr},
                    RangeCase{"NoDataAtItsLeast", "NoData", "1", "1"},
                    RangeCase{"NoDataOfThirtyDays", "NoData", "2592000", "2592000"},
                    RangeCase{"NoDataOverThirtyDays", "NoData", "2592001", nullptr},
                    RangeCase{"NoDataNegative", "NoData", "-5", nullptr},
                    RangeCase{"BaudAtItsLeast", "ComPort1/BaudRate", "50", "50"},
                    RangeCase{"BaudBelowItsLeast", "ComPort1/BaudRate", "49", nullptr},
                    RangeCase{"BaudAtItsMost", "ComPort1/BaudRate", "4000000", "4000000"},
                    RangeCase{"BaudAboveItsMost", "ComPort1/BaudRate", "4000001", nullptr},
                    RangeCase{"BaudNotWhole", "ComPort1/BaudRate", "9600.5", nullptr},
                    RangeCase{"DataBitsFive", "ComPort1/DataBits", "5", "5"},
                    RangeCase{"DataBitsFour", "ComPort1/DataBits", "4", nullptr},
                    RangeCase{"ParityInAnyCase", "ComPort1/Parity", "even", "Even"},
                    RangeCase{"ParityUnknown", "ComPort1/Parity", "sometimes", nullptr},
                    RangeCase{"StopBitsOneAndAHalf", "ComPort1/StopBits", "1.5", "1.5"},
                    RangeCase{"StopBitsThree", "ComPort1/StopBits", "3", nullptr},
                    RangeCase{"UrlMqtts", "Publish/Url", "mqtts://ann@broker:8883",
                              "mqtts://ann@broker:8883"},
                    RangeCase{"UrlOfAnotherScheme", "Publish/Url", "http://broker", nullptr},
                    RangeCase{"StationPlain", "Publish/Station", "lab1", "lab1"},
                    RangeCase{"StationWithASlash", "Publish/Station", "lab/1", nullptr},
                    RangeCase{"HistoryRateOne", "Publish/HistoryRate", "1", "1"},
                    RangeCase{"HistoryRateZero", "Publish/HistoryRate", "0", nullptr},
                    RangeCase{"RecordingOff", "Recording/Enabled", "false", "false"},
                    RangeCase{"RecordingMaybe", "Recording/Enabled", "maybe", nullptr},
                    RangeCase{"FolderEmpty", "Recording/Folder", "", nullptr}),
    [](const testing::TestParamInfo<RangeCase>& p) { return std::string(p.param.name); });

// The empty text passed with no-history is not read as a value: the row's own text for the flag
// sets history to false, against a default of true. A name that is no line setting's option
// returns false.
TEST(LineSettingOptions, AFlagStandsForItsText) {
    LineSettings s;
    QString error;
    ASSERT_TRUE(s.takeOption(QStringLiteral("no-history"), QString(), &error));
    EXPECT_FALSE(s.publish.history);
    EXPECT_FALSE(s.takeOption(QStringLiteral("wait-forever"), QString(), &error));
}

// A settings folder as an earlier version left it: one nivrec.ini for every window.
class TodaysFiles : public testing::Test {
  protected:
    // This is in SetUp and not a constructor because ASSERT returns from the function it stands
    // in, which a constructor does not allow. Every test starts from these three files in a folder
    // of its own.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Window 1 reads its line from CommCfg, window 2 from ComCfg-2. The values differ from the
        // defaults, so one that was not read would show.
        write(QStringLiteral("CommCfg"), "[ComPort1]\r\nPort=/dev/ttyUSB0\r\nBaudRate=4800\r\n"
                                         "Parity=Even\r\nDataBits=7\r\nStopBits=2\r\n");
        write(QStringLiteral("ComCfg-2"), "[ComPort1]\r\nPort=/dev/ttyUSB1\r\nBaudRate=2400\r\n");
        // The NoData entries go by the port's name without /dev/ and are in seconds, so each
        // window finds its own through the port it has open. Open is quoted because QSettings
        // reads a bare comma as a list, whose toString would be empty.
        write(QStringLiteral("nivrec.ini"),
              "[Recording]\nEnabled=false\nFolder=/srv/lab\nSyncSeconds=5\nRotate=hourly\n"
              "[Publish]\nEnabled=true\nUrl=mqtt://ann@broker\nStation=lab1\nCaFile=/etc/ca.pem\n"
              "[NoData]\nttyUSB0=30\nttyUSB1=600\n"
              "[View]\nPlot=true\n"
              "[Windows]\nOpen=\"1,2\"\n");
    }
    void write(const QString& name, const char* text) {
        // WriteOnly truncates, so a test can call this again to replace a file from SetUp as a
        // whole.
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(text), qint64(qstrlen(text)));
    }
    // The windows share one folder and differ only in their number.
    SettingsLocation window(int n) const { return {dir.path(), true, n}; }
    // Every setting as a fresh line has it, but for what CommCfg above says.
    static std::map<std::string, std::string> withCommCfg() {
        // Starting from the defaults means that settings no file names are compared too.
        std::map<std::string, std::string> all = texts(LineSettings{});
        all["ComPort1/Port"] = "/dev/ttyUSB0";
        all["ComPort1/BaudRate"] = "4800";
        all["ComPort1/Parity"] = "Even";
        all["ComPort1/DataBits"] = "7";
        all["ComPort1/StopBits"] = "2";
        return all;
    }

    // The folder is deleted with the fixture, which GoogleTest makes anew for each test.
    QTemporaryDir dir;
};

// NoData is 30 because CommCfg's port is ttyUSB0 and the shared file holds that entry. History and
// HistoryRate are in no file and keep their defaults.
TEST_F(TodaysFiles, TheFirstWindowReadsThemAsTheyAre) {
    const LineSettings s = LineSettings::load(window(1));
    std::map<std::string, std::string> expected = withCommCfg();
    expected["Recording/Enabled"] = "false";
    expected["Recording/Folder"] = "/srv/lab";
    expected["Recording/SyncSeconds"] = "5";
    expected["Recording/Rotate"] = "hourly";
    expected["Publish/Enabled"] = "true";
    expected["Publish/Url"] = "mqtt://ann@broker";
    expected["Publish/Station"] = "lab1";
    expected["Publish/CaFile"] = "/etc/ca.pem";
    expected["NoData"] = "30";
    EXPECT_EQ(texts(s), expected);
}

// Once: window 2 goes on with what it read before, its station its port's own, in a file of
// its own; from then on neither window's choices reach the other.
TEST_F(TodaysFiles, ALaterWindowTakesTheSharedKeysOnceAndThenKeepsItsOwn) {
    // Loading is not just a read for a later window: it also writes nivrec-2.ini, which is looked
    // for below before anything has been saved.
    const LineSettings second = LineSettings::load(window(2));
    EXPECT_EQ(second.line.port, QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(second.line.baudRate, 2400);
    EXPECT_FALSE(second.recording);
    EXPECT_EQ(second.recordingsFolder, QStringLiteral("/srv/lab"));
    EXPECT_EQ(second.rotation.text(), QStringLiteral("hourly"));
    EXPECT_TRUE(second.publish.enabled);
    EXPECT_EQ(second.publish.url, QStringLiteral("mqtt://ann@broker"));
    EXPECT_EQ(second.publish.station, QString()); // its port's default, never window 1's
    // The 600 seconds under ttyUSB1, window 2's own port, in milliseconds.
    EXPECT_EQ(second.noDataMs, 600000);
    ASSERT_TRUE(QFile::exists(dir.filePath(QStringLiteral("nivrec-2.ini"))));

    // First direction: window 2 saves three choices unlike the shared ones, and window 1 must
    // still load its old values.
    LineSettings changed = second;
    changed.publish.station = QStringLiteral("lab2");
    changed.rotation = RecordingRotation::never();
    changed.recording = true;
    ASSERT_TRUE(changed.savePreferences(window(2)));
    LineSettings first = LineSettings::load(window(1));
    EXPECT_EQ(first.publish.station, QStringLiteral("lab1"));
    EXPECT_EQ(first.rotation.text(), QStringLiteral("hourly"));
    EXPECT_FALSE(first.recording);

    // Second direction: window 1 saves to the shared file, and window 2 must load just what it
    // saved. Were the shared keys taken a second time, bob's URL would turn up here.
    first.publish.url = QStringLiteral("mqtt://bob@other");
    first.syncMs = 250;
    ASSERT_TRUE(first.savePreferences(window(1)));
    const LineSettings again = LineSettings::load(window(2));
    EXPECT_EQ(texts(again), texts(changed));
    // What is not the line's stays where it was.
    const QSettings shared(dir.filePath(QStringLiteral("nivrec.ini")), QSettings::IniFormat);
    EXPECT_EQ(shared.value(QStringLiteral("View/Plot")).toString(), QStringLiteral("true"));
    EXPECT_EQ(shared.value(QStringLiteral("Windows/Open")).toString(), QStringLiteral("1,2"));
    // syncMs is in milliseconds and the file in seconds, so 250 is written as 0.25.
    EXPECT_EQ(shared.value(QStringLiteral("Recording/SyncSeconds")).toString(),
              QStringLiteral("0.25"));
}

// Each value here fails its own row: 600 is over the 60 seconds allowed, 99999999 over thirty
// days, and the others have a wrong word, scheme, character or sign. None stops the load, and the
// line's settings from CommCfg still come through. The file replaces the one from SetUp, so its
// other keys are gone as well.
TEST_F(TodaysFiles, AValueASettingDoesNotTakeLeavesItsDefault) {
    write(QStringLiteral("nivrec.ini"), "[Recording]\nSyncSeconds=600\nRotate=weekly\n"
                                        "[Publish]\nUrl=ftp://x\nStation=a#b\nHistoryRate=-3\n"
                                        "[NoData]\nttyUSB0=99999999\n");
    EXPECT_EQ(texts(LineSettings::load(window(1))), withCommCfg());
}

TEST_F(TodaysFiles, ThePortsLimitFollowsThePort) {
    LineSettings s = LineSettings::load(window(1));
    s.noDataMs = 45000;
    ASSERT_TRUE(s.savePreferences(window(1)));
    // Saved by window 1 and asked for by window 2: the limit belongs to the port, not to the
    // window. The port may be named with or without /dev/.
    EXPECT_EQ(LineSettings::noDataLimitOf(window(2), QStringLiteral("/dev/ttyUSB0")), 45000);
    EXPECT_EQ(LineSettings::noDataLimitOf(window(2), QStringLiteral("ttyUSB1")), 600000);
    // 0 has to replace the saved 45 seconds; if saving skipped it as a default, the old limit
    // would come back at the next load.
    s.noDataMs = 0;
    ASSERT_TRUE(s.savePreferences(window(1)));
    EXPECT_EQ(LineSettings::noDataLimitOf(window(1), QStringLiteral("ttyUSB0")), 0);
}

} // namespace
