#include "recording/RecordingNames.h"

#include "../support/QtPrint.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

TEST(RecordingNames, NameTheLocalTimeOfTheFirstRecord) {
    const qint64 utcMs = 1797413400123; // 2026-12-16T09:30:00.123Z
    const QString local =
        QDateTime::fromMSecsSinceEpoch(utcMs).toLocalTime().toString("yyyyMMdd-HHmmss");
    EXPECT_EQ(recordingFileName(utcMs), "nivrec-" + local + ".txt");
    EXPECT_EQ(recordingFileName(utcMs, 1), "nivrec-" + local + ".txt");
    EXPECT_EQ(recordingFileName(utcMs, 2), "nivrec-" + local + "-2.txt");
    EXPECT_EQ(recordingFileName(utcMs, 12), "nivrec-" + local + "-12.txt");
    EXPECT_EQ(lockFileOf("/r/nivrec-20261216-093000.txt"), "/r/nivrec-20261216-093000.txt.lock");
}

struct NameCase {
    const char* name;
    const char* fileName;
    bool ours;
    const char* stamp;
    int copy;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class FileName : public testing::TestWithParam<NameCase> {};

TEST_P(FileName, IsOursOrNot) {
    const NameCase& c = GetParam();
    QString stamp = "unset";
    int copy = -7;
    EXPECT_EQ(parseRecordingFileName(c.fileName, &stamp, &copy), c.ours);
    EXPECT_EQ(stamp, c.ours ? QString(c.stamp) : QString("unset"));
    EXPECT_EQ(copy, c.ours ? c.copy : -7);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileName,
    testing::Values(
        NameCase{"First", "nivrec-20261216-093000.txt", true, "20261216-093000", 1},
        NameCase{"Second", "nivrec-20261216-093000-2.txt", true, "20261216-093000", 2},
        NameCase{"Tenth", "nivrec-20261216-093000-10.txt", true, "20261216-093000", 10},
        NameCase{"ExplicitFirstIsNotOurs", "nivrec-20261216-093000-1.txt", false, "", 0},
        NameCase{"ZeroIsNotOurs", "nivrec-20261216-093000-0.txt", false, "", 0},
        NameCase{"TheLockIsNotARecording", "nivrec-20261216-093000.txt.lock", false, "", 0},
        NameCase{"OtherExtension", "nivrec-20261216-093000.TXT", false, "", 0},
        NameCase{"ShortStamp", "nivrec-2026121-093000.txt", false, "", 0},
        NameCase{"OtherPrefix", "capture-20261216-093000.txt", false, "", 0},
        NameCase{"WordForSuffix", "nivrec-20261216-093000-copy.txt", false, "", 0}),
    [](const testing::TestParamInfo<NameCase>& p) { return std::string(p.param.name); });

} // namespace
