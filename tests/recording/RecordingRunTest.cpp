#include "recording/RecordingRun.h"

#include "recording/RecordingNames.h"

#include "RecordingSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace recordingtest;

namespace {

constexpr qint64 Hour = 3600 * 1000;

QString usb0(int hour, int copy = 1) {
    return recordingFileName(T0 + hour * Hour, QStringLiteral("ttyUSB0"), copy);
}
QString usb1(int hour) {
    return recordingFileName(T0 + hour * Hour, QStringLiteral("ttyUSB1"));
}
QString old(int hour) {
    return recordingFileName(T0 + hour * Hour);
}

struct RunCase {
    const char* name;
    QStringList files; // made in this order, with no whole line yet: ordered by their names
    QString chosen;
    QStringList run;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class Runs : public testing::TestWithParam<RunCase> {};

TEST_P(Runs, HoldThePortsFilesInTheirNamesOrder) {
    const RunCase& c = GetParam();
    QTemporaryDir dir;
    for (const QString& name : c.files)
        writeBytes(dir.filePath(name), "");
    QStringList names;
    for (const QString& path : runOf(dir.filePath(c.chosen)))
        names << QFileInfo(path).fileName();
    EXPECT_EQ(names, c.run);
    // A selection given backwards comes back in the run's order.
    QStringList backwards, inOrder;
    for (const QString& name : c.run) {
        backwards.prepend(dir.filePath(name));
        inOrder << dir.filePath(name);
    }
    EXPECT_EQ(inRecordingOrder(backwards), inOrder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Runs,
    testing::Values(
        RunCase{"GivenOutOfOrder",
                {usb0(5), usb0(0), usb0(30), usb0(2)},
                usb0(2),
                {usb0(0), usb0(2), usb0(5), usb0(30)}},
        RunCase{"CopiesAfterTheirFirst",
                {usb0(1, 3), usb0(1), usb0(1, 2), usb0(0)},
                usb0(0),
                {usb0(0), usb0(1), usb0(1, 2), usb0(1, 3)}},
        RunCase{"AnotherPortsFilesStayOut",
                {usb1(0), usb0(1), usb1(2), usb0(3)},
                usb0(3),
                {usb0(1), usb0(3)}},
        RunCase{"OldNamesMakeARunOfTheirOwn", {old(0), usb0(1), old(2)}, old(2), {old(0), old(2)}},
        RunCase{"AFileNotNamedAsARecordingIsAlone",
                {QStringLiteral("notes.txt"), usb0(0)},
                QStringLiteral("notes.txt"),
                {QStringLiteral("notes.txt")}}),
    [](const testing::TestParamInfo<RunCase>& p) { return std::string(p.param.name); });

TEST(Runs, TheFirstRecordOrdersBeforeTheName) {
    QTemporaryDir dir;
    // Named an hour apart, but the later-named file's first record came first.
    writeBytes(dir.filePath(usb0(0)), recorded(10, 12));
    writeBytes(dir.filePath(usb0(1)), recorded(0, 2));
    EXPECT_EQ(inRecordingOrder({dir.filePath(usb0(0)), dir.filePath(usb0(1))}),
              QStringList({dir.filePath(usb0(1)), dir.filePath(usb0(0))}));
    writeBytes(dir.filePath(old(0)), "");
    writeBytes(dir.filePath(usb1(0)), "");
    EXPECT_EQ(recordingPortsIn(dir.path()),
              QStringList({QString(), QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1")}));
}

} // namespace
