/*
 * Checks how port settings are read from and written to their INI file, and how the flow control
 * lines map to a named kind. The load and store tests are tables: a row gives a file's bytes and
 * the settings or the file expected from them. Loading works on top of the settings passed in, so
 * each test first sets values that reveal whether a key was taken, ignored or reset.
 */
#include "serial/PortSettings.h"

#include "ExpectSerialError.h"
#include "QtPrint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file that cannot be read gives an empty array, which none of the expected contents equals.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is closed on return, so the bytes are written out before the code under test opens it.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// One file and the settings expected after loading it.
struct LoadCase {
    const char* name;
    QByteArray file;
    QString port;
    int baud;
    StopBits stop;
    int dataBits;
    Parity parity;
    FlowControlKind flow;
};
// GoogleTest prints a parameter through this overload, so a failure shows the row's name instead
// of its raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadSettings : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadSettings, TakesWhatMatchesAndFallsBackOtherwise) {
    const LoadCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("CommCfg");
    writeAll(path, c.file);
    PortSettings s;
    // Stands for the port already set: a row expecting COM1 says that the file gave no port.
    s.port = "COM1";
    loadPortSettings(s, path);
    EXPECT_EQ(s.port, c.port);
    EXPECT_EQ(s.baudRate, c.baud);
    EXPECT_EQ(s.stopBits, c.stop);
    EXPECT_EQ(s.dataBits, c.dataBits);
    EXPECT_EQ(s.parity, c.parity);
    EXPECT_EQ(s.flowControl.kind(), c.flow);
}

using S = StopBits;
using P = Parity;
using F = FlowControlKind;

// A bad value falls back on its own without spoiling the other keys. 19200 is taken although the
// dialog does not offer it, while 12345 is a number but no standard rate and gives 9600. A free
// rate needs two keys: BaudRate=Custom and CustomBaudRate=250000 give 250000, and Custom alone
// gives 9600.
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
    PortSettings s;
    // Differs from the default of 9600, so a load that reset the settings would be noticed.
    s.baudRate = 1200;
    loadPortSettings(s, QDir(dir.path()).filePath("CommCfg"));
    EXPECT_EQ(s.baudRate, 1200);
    // The failed load must also leave the settings as they were.
    testsupport::expectSerialError([&] { loadPortSettings(s, dir.path()); }, // a directory
                                   "Failed to load settings");
    EXPECT_EQ(s.baudRate, 1200);
}

struct StoreCase {
    const char* name;
    QByteArray existing; // the file before the store; null: no file
    QString port;
    int baud;
    Parity parity;
    QByteArray expected;
    // These two come last with defaults so that rows without an adapter can leave them out.
    QString adapter = {};
    QString chosenPort = {};
};
void PrintTo(const StoreCase& c, std::ostream* os) {
    *os << c.name;
}

class StoreSettings : public testing::TestWithParam<StoreCase> {};

TEST_P(StoreSettings, WritesTheKeysAndKeepsTheRest) {
    const StoreCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("ComCfg");
    // Tests for null and not for empty, since an empty array would mean a file without content.
    if (!c.existing.isNull()) writeAll(path, c.existing);
    PortSettings s;
    s.port = c.port;
    s.baudRate = c.baud;
    s.parity = c.parity;
    s.adapter = c.adapter;
    s.chosenPort = c.chosenPort;
    // Stop bits, data bits and flow control are left at their defaults, so the expected files show
    // 1, 8 and None.
    storePortSettings(s, path);
    EXPECT_EQ(readAll(path), c.expected);
}

const QByteArray DefaultsFile = "[ComPort1]\r\nPort=COM1\r\nBaudRate=9600\r\nStopBits=1\r\n"
                                "DataBits=8\r\nParity=None\r\nFlowControl=None\r\n";

// Known keys are rewritten where they stand and missing ones are added after the section's last
// key. In the row with notes, BaudRate changes in place, Remark stays, and Port, StopBits and the
// rest follow. A custom rate writes BaudRate=Custom and puts the number in a key of its own.
// Adapter and ChosenPort are not added when empty, but if the file has them they are blanked, so
// that an old adapter is not read back.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreSettings,
    testing::Values(
        StoreCase{"NewFileInTheKeysOrder", QByteArray(), "COM1", 9600, Parity::None, DefaultsFile},
        StoreCase{"CustomRateAddsItsKey", DefaultsFile, "COM1", 250000, Parity::Space,
                  "[ComPort1]\r\nPort=COM1\r\nBaudRate=Custom\r\nStopBits=1\r\n"
                  "DataBits=8\r\nParity=Space\r\nFlowControl=None\r\nCustomBaudRate=250000\r\n"},
        StoreCase{"OtherSectionsKeysAndLinesKept",
                  "; site notes\n[Mine]\na=1\n[ComPort1]\nBaudRate=1200\nRemark=x\n", "COM2", 9600,
                  Parity::None,
                  "; site notes\r\n[Mine]\r\na=1\r\n[ComPort1]\r\nBaudRate=9600\r\n"
                  "Remark=x\r\nPort=COM2\r\nStopBits=1\r\nDataBits=8\r\n"
                  "Parity=None\r\nFlowControl=None\r\n"},
        StoreCase{"AdapterAndChosenPortAfterTheKeys", QByteArray(), "ttyUSB1", 9600, Parity::None,
                  "[ComPort1]\r\nPort=ttyUSB1\r\nBaudRate=9600\r\nStopBits=1\r\n"
                  "DataBits=8\r\nParity=None\r\nFlowControl=None\r\nAdapter=usb-X\r\n"
                  "ChosenPort=ttyUSB0\r\n",
                  "usb-X", "ttyUSB0"},
        StoreCase{"AnAdapterGoneIsCleared",
                  "[ComPort1]\r\nPort=ttyUSB1\r\nAdapter=usb-X\r\nChosenPort=ttyUSB0\r\n", "COM1",
                  9600, Parity::None,
                  "[ComPort1]\r\nPort=COM1\r\nAdapter=\r\nChosenPort=\r\nBaudRate=9600\r\n"
                  "StopBits=1\r\nDataBits=8\r\nParity=None\r\nFlowControl=None\r\n"}),
    [](const testing::TestParamInfo<StoreCase>& p) { return std::string(p.param.name); });

// One file and the port, adapter and chosen port expected after loading it over older ones.
struct AdapterKeysCase {
    const char* name;
    QByteArray file;
    QString port, adapter, chosenPort;
};
void PrintTo(const AdapterKeysCase& c, std::ostream* os) {
    *os << c.name;
}

class AdapterKeys : public testing::TestWithParam<AdapterKeysCase> {};

// Loaded over settings of ttyUSB5 on usb-Old, last chosen as ttyUSB4.
TEST_P(AdapterKeys, BelongToThePort) {
    // The three values change together. A file that names a port replaces all of them, so a
    // missing Adapter key clears usb-Old, which belonged to ttyUSB5. A file without a port leaves
    // all three alone.
    const AdapterKeysCase& c = GetParam();
    PortSettings s;
    s.port = "ttyUSB5";
    s.adapter = "usb-Old";
    s.chosenPort = "ttyUSB4";
    loadPortSettingsFromText(s, c.file);
    EXPECT_EQ(s.port, c.port);
    EXPECT_EQ(s.adapter, c.adapter);
    EXPECT_EQ(s.chosenPort, c.chosenPort);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdapterKeys,
    testing::Values(AdapterKeysCase{"AFileFromBeforeTheKeysHasNone",
                                    "[ComPort1]\nPort=ttyUSB0\nBaudRate=9600\n", "ttyUSB0", "", ""},
                    AdapterKeysCase{"TheKeysAreRead",
                                    "[ComPort1]\nPort=ttyUSB1\nadapter=usb-X\nChosenPort=ttyUSB0\n",
                                    "ttyUSB1", "usb-X", "ttyUSB0"},
                    AdapterKeysCase{"WithoutAPortNothingChanges", "[ComPort1]\nBaudRate=2400\n",
                                    "ttyUSB5", "usb-Old", "ttyUSB4"}),
    [](const testing::TestParamInfo<AdapterKeysCase>& p) { return std::string(p.param.name); });

TEST(StoreSettingsFailure, ThrowsAndLeavesNoFile) {
    QTemporaryDir dir;
    // The folder "missing" does not exist and storing does not create it, so the write has to
    // fail.
    const QString path = QDir(dir.path()).filePath("missing/ComCfg");
    testsupport::expectSerialError([&] { storePortSettings(PortSettings{}, path); },
                                   "Failed to store settings");
    EXPECT_FALSE(QFile::exists(path));
}

TEST(FlowControl, KindFollowsTheLinesButNotDtr) {
    FlowControl f;
    EXPECT_EQ(f.kind(), FlowControlKind::None);
    // DTR handshake alone does not count as a kind of flow control.
    f.dtrControl = DtrControl::Handshake;
    EXPECT_EQ(f.kind(), FlowControlKind::None);
    // Each kind is applied over the one before it, so apply() must also clear the lines the former
    // kind had set. None comes last for that reason.
    for (FlowControlKind k :
         {FlowControlKind::Hardware, FlowControlKind::Software, FlowControlKind::None}) {
        f.apply(k);
        EXPECT_EQ(f.kind(), k);
    }
    f.apply(FlowControlKind::Hardware);
    // Hardware flow control with XON/XOFF on input as well matches no named kind, which makes it
    // Custom.
    f.xonXoffIn = true;
    EXPECT_EQ(f.kind(), FlowControlKind::Custom);
    const FlowControl before = f;
    // Custom has no line settings of its own, so applying it keeps the present ones.
    f.apply(FlowControlKind::Custom);
    EXPECT_EQ(f.xonXoffIn, before.xonXoffIn);
    EXPECT_EQ(f.rtsControl, before.rtsControl);
}

} // namespace
