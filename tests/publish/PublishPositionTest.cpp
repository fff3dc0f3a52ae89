/*
 * Writes a publish position to a real file in a temporary folder and reads it back, then checks
 * what loading makes of files that are absent or damaged. The cases hold to one rule: a file that
 * does not exist is no position and no error, while one that exists but cannot be understood is no
 * position with a reason. Each test has a folder of its own, so none sees a file another left
 * behind.
 */
#include "publish/PublishPosition.h"

#include "QtPrint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A failed ASSERT leaves this helper only, not the calling test. The file is closed when f goes
// out of scope, so a load after the call sees all the bytes.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class PositionFile : public testing::Test {
  protected:
    QTemporaryDir dir;
    // Built from dir, so it has to stay declared after it: members are initialised in the order of
    // their declaration.
    QString path = dir.filePath(QStringLiteral("station.position"));
};

TEST_F(PositionFile, ReadsBackWhatWasSaved) {
    // The seq is the largest an unsigned 64-bit number can hold and the offset needs more than 32
    // bits, so a narrower or signed step on the way would change them.
    const PublishPosition saved{QStringLiteral("nivrec-20261216-093000-2.txt"), 1797413400123,
                                123456789012, 18446744073709551615ull};
    QString error;
    ASSERT_TRUE(savePublishPosition(path, saved, &error)) << error.toStdString();
    const std::optional<PublishPosition> loaded = loadPublishPosition(path, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    EXPECT_EQ(*loaded, saved);
}

TEST_F(PositionFile, SavingAgainReplacesItWhole) {
    QString error;
    ASSERT_TRUE(
        savePublishPosition(path, {QStringLiteral("a-long-file-name.txt"), 1, 99999, 7}, &error));
    // Shorter than the first in its name and its offset (5 after 99999), so text written over the
    // old file without cutting it would leave a tail behind.
    const PublishPosition later{QStringLiteral("b.txt"), 2, 5, 8};
    ASSERT_TRUE(savePublishPosition(path, later, &error));
    EXPECT_EQ(loadPublishPosition(path, &error), later);
    // Saving may leave no second file, such as a temporary one, beside the position.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("station.position")});
}

TEST_F(PositionFile, MissingIsNoPositionAndNoError) {
    // Filled beforehand, so the test shows that loading clears an old error.
    QString error = QStringLiteral("left over");
    EXPECT_FALSE(loadPublishPosition(path, &error));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

TEST_F(PositionFile, SavedIntoAMissingFolderGivesTheSystemsReason) {
    QString error;
    EXPECT_FALSE(
        savePublishPosition(dir.filePath(QStringLiteral("gone/station.position")), {}, &error));
    EXPECT_EQ(error, QStringLiteral("No such file or directory"));
}

struct DamagedCase {
    const char* name;
    QByteArray bytes;
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedPositionFile : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedPositionFile, IsAnErrorNotAPosition) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p"));
    writeFile(path, GetParam().bytes);
    QString error;
    EXPECT_FALSE(loadPublishPosition(path, &error));
    EXPECT_FALSE(error.isEmpty());
}

// An empty file counts as damaged, unlike a missing one. The names become part of the test names,
// so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedPositionFile,
    testing::Values(
        DamagedCase{"Empty", ""}, DamagedCase{"OtherFile", "[ComPort1]\nPort=ttyS0\n"},
        DamagedCase{"SeqNotANumber", "nivrec publish position 1\nfile=a\nkey=1\noffset=2\nseq=x\n"},
        DamagedCase{"NegativeOffset",
                    "nivrec publish position 1\nfile=a\nkey=1\noffset=-2\nseq=3\n"},
        DamagedCase{"SeqMissing", "nivrec publish position 1\nfile=a\nkey=1\noffset=2\n"},
        DamagedCase{"UnknownKey",
                    "nivrec publish position 1\nfile=a\nkey=1\noffset=2\nseq=3\nmore=4\n"}),
    [](const testing::TestParamInfo<DamagedCase>& p) { return std::string(p.param.name); });

} // namespace
