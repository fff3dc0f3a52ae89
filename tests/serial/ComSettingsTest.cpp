/*
 * Tests how the port settings are read from and written to an INI-style file, and how the flow
 * control kind is worked out from its single fields. Loading starts from settings that already
 * have values and replaces those for which the file has something usable. Storing changes the keys
 * of the [ComPort1] section and keeps what else the file holds. Both are run as tables of cases on
 * files in a temporary directory, compared byte by byte after a store. The remaining tests cover
 * files that can't be read or written.
 */
#include "ComSettings.h"

#include "../support/ExpectComPortError.h"
#include "../support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // A file that can't be opened reads as empty, which fails the comparison with any expected
    // text.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Opened without QIODevice::Text, so line ends and binary bytes reach the file as given.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct LoadCase {
    const char* name;
    QByteArray file;
    QString port;
    int baud;
    TStopBits stop;
    int dataBits;
    TParity parity;
    TFlowKind flow;
};
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadSettings : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadSettings, TakesWhatMatchesAndFallsBackOtherwise) {
    const LoadCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("CommCfg");
    WriteAll(path, c.file);
    TComSettings s;
    // A port set beforehand shows whether the load replaced it or left it. The other fields start
    // from the defaults of TComSettings.
    s.Port = "COM1";
    LoadComSettings(s, path);
    EXPECT_EQ(s.Port, c.port);
    EXPECT_EQ(s.BaudRate, c.baud);
    EXPECT_EQ(s.StopBits, c.stop);
    EXPECT_EQ(s.DataBits, c.dataBits);
    EXPECT_EQ(s.Parity, c.parity);
    EXPECT_EQ(s.FlowControl.Kind(), c.flow);
}

using S = TStopBits;
using P = TParity;
using F = TFlowKind;

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadSettings,
    testing::Values(
        LoadCase{"EmptyFileChangesNothing", "", "COM1", 9600, S::One, 8, P::None, F::None},
        LoadCase{"AllKeys",
                 "[ComPort1]\nPort=COM3\nBaudRate=2400\nStopBits=2\nDataBits=7\nParity=Odd\n"
                 "FlowControl=Software\n",
                 "COM3", 2400, S::Two, 7, P::Odd, F::Software},
        LoadCase{"RateOutsideTheDialogsFour", "[ComPort1]\nBaudRate=19200\n", "COM1", 19200, S::One,
                 8, P::None, F::None},
        LoadCase{"UnknownRateIs9600", "[ComPort1]\nBaudRate=fast\n", "COM1", 9600, S::One, 8,
                 P::None, F::None},
        LoadCase{"NonstandardNumberIs9600", "[ComPort1]\nBaudRate=12345\n", "COM1", 9600, S::One, 8,
                 P::None, F::None},
        LoadCase{"CustomRate", "[ComPort1]\nBaudRate=custom\nCustomBaudRate=250000\n", "COM1",
                 250000, S::One, 8, P::None, F::None},
        LoadCase{"CustomWithoutItsRateIs9600", "[ComPort1]\nBaudRate=Custom\n", "COM1", 9600,
                 S::One, 8, P::None, F::None},
        LoadCase{"LowerCaseNames", "[comport1]\nparity=even\nstopbits=1.5\nflowcontrol=hardware\n",
                 "COM1", 9600, S::OnePointFive, 8, P::Even, F::Hardware},
        LoadCase{"JunkValuesFallBack",
                 "[ComPort1]\nStopBits=3\nDataBits=x\nParity=maybe\nFlowControl=\x01\xff\n", "COM1",
                 9600, S::One, 8, P::None, F::None},
        LoadCase{"DataBitsOutOfRange", "[ComPort1]\nDataBits=9\n", "COM1", 9600, S::One, 8, P::None,
                 F::None},
        LoadCase{"NoSection", "Port=COM5\nBaudRate=1200\n", "COM1", 9600, S::One, 8, P::None,
                 F::None},
        LoadCase{"BinaryAndLongLines",
                 QByteArray(5000, '\xfe') + "\n[ComPort1]\n" + QByteArray(200000, 'z') +
                     "\nPort=/dev/ttyUSB0\r\n",
                 "/dev/ttyUSB0", 9600, S::One, 8, P::None, F::None}),
    [](const testing::TestParamInfo<LoadCase>& p) { return std::string(p.param.name); });

TEST(LoadSettings, AMissingFileChangesNothingAndAnUnreadableOneThrows) {
    QTemporaryDir dir;
    TComSettings s;
    s.BaudRate = 1200;
    LoadComSettings(s, QDir(dir.path()).filePath("CommCfg"));
    // Still 1200 and not 9600: a missing file does not reset the settings to their defaults.
    EXPECT_EQ(s.BaudRate, 1200);
    // A directory exists but can't be opened as a file, so this is an error, unlike the missing
    // file above.
    testsupport::ExpectComPortError([&] { LoadComSettings(s, dir.path()); }, // a directory
                                    "Failed to load settings");
    EXPECT_EQ(s.BaudRate, 1200);
}

struct StoreCase {
    const char* name;
    // Null and empty differ here: an empty array would create an empty file before the store.
    QByteArray existing; // the file before the store; null: no file
    QString port;
    int baud;
    TParity parity;
    QByteArray expected;
};
void PrintTo(const StoreCase& c, std::ostream* os) {
    *os << c.name;
}

class StoreSettings : public testing::TestWithParam<StoreCase> {};

TEST_P(StoreSettings, WritesTheKeysAndKeepsTheRest) {
    const StoreCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("ComCfg");
    if (!c.existing.isNull()) WriteAll(path, c.existing);
    TComSettings s;
    s.Port = c.port;
    s.BaudRate = c.baud;
    s.Parity = c.parity;
    StoreComSettings(s, path);
    // The whole file is compared, so the order of the keys and the CR LF line ends count too.
    EXPECT_EQ(ReadAll(path), c.expected);
}

// Both the result of storing the defaults in a new file and the file that the custom rate case
// starts from.
const QByteArray DefaultsFile = "[ComPort1]\r\nPort=COM1\r\nBaudRate=9600\r\nStopBits=1\r\n"
                                "DataBits=8\r\nParity=None\r\nFlowControl=None\r\n";

// A key that is present gets its new value in its place, and missing ones are added at the end of
// the section. In the last case BaudRate stays ahead of Remark, and Port, StopBits and the others
// follow it. Lines that ended in LF come out with CR LF. A rate of 250000 is written as
// BaudRate=Custom with a CustomBaudRate key, the pair that the CustomRate load case reads.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreSettings,
    testing::Values(
        StoreCase{"NewFileInTheKeysOrder", QByteArray(), "COM1", 9600, TParity::None, DefaultsFile},
        StoreCase{"CustomRateAddsItsKey", DefaultsFile, "COM1", 250000, TParity::Space,
                  "[ComPort1]\r\nPort=COM1\r\nBaudRate=Custom\r\nStopBits=1\r\n"
                  "DataBits=8\r\nParity=Space\r\nFlowControl=None\r\nCustomBaudRate=250000\r\n"},
        StoreCase{"OtherSectionsKeysAndLinesKept",
                  "; site notes\n[Mine]\na=1\n[ComPort1]\nBaudRate=1200\nRemark=x\n", "COM2", 9600,
                  TParity::None,
                  "; site notes\r\n[Mine]\r\na=1\r\n[ComPort1]\r\nBaudRate=9600\r\n"
                  "Remark=x\r\nPort=COM2\r\nStopBits=1\r\nDataBits=8\r\n"
                  "Parity=None\r\nFlowControl=None\r\n"}),
    [](const testing::TestParamInfo<StoreCase>& p) { return std::string(p.param.name); });

TEST(StoreSettingsFailure, ThrowsAndLeavesNoFile) {
    QTemporaryDir dir;
    // The folder "missing" does not exist. The store must fail and not create it.
    const QString path = QDir(dir.path()).filePath("missing/ComCfg");
    testsupport::ExpectComPortError([&] { StoreComSettings(TComSettings{}, path); },
                                    "Failed to store settings");
    EXPECT_FALSE(QFile::exists(path));
}

TEST(FlowControl, KindFollowsTheLinesButNotDtr) {
    TFlowControl f;
    EXPECT_EQ(f.Kind(), TFlowKind::None);
    // DTR does not count towards the kind, so a handshake on it still gives None.
    f.ControlDTR = TDTRControl::Handshake;
    EXPECT_EQ(f.Kind(), TFlowKind::None);
    // Each kind is applied over the one before, so Apply must also clear what the earlier kind had
    // set. Hardware left on under Software would not read back as Software.
    for (TFlowKind k : {TFlowKind::Hardware, TFlowKind::Software, TFlowKind::None}) {
        f.Apply(k);
        EXPECT_EQ(f.Kind(), k);
    }
    f.Apply(TFlowKind::Hardware);
    // Hardware lines together with XonXoffIn fit none of the named kinds, so the kind becomes
    // Custom.
    f.XonXoffIn = true;
    EXPECT_EQ(f.Kind(), TFlowKind::Custom);
    const TFlowControl before = f;
    // Custom stands for no particular set of values, so applying it leaves the fields as they are.
    f.Apply(TFlowKind::Custom);
    EXPECT_EQ(f.XonXoffIn, before.XonXoffIn);
    EXPECT_EQ(f.ControlRTS, before.ControlRTS);
}

} // namespace
