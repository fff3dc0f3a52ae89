/*
 * Takes an export's output file through open, write, commit and cancel, and checks what is on the
 * disk after each way it can end. New content appears under the real name only with commit; after
 * a cancel, a failed write or the end of an uncommitted object the folder is as it was before. The
 * tests on ordinary files therefore compare the folder's listing as well as the content, so a
 * leftover temporary file fails them. The device tests write to /dev/full and /dev/null directly
 * and need no folder.
 */
#include "export/ExportFile.h"

#include "FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

class ExportFileTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name = "out.csv") const { return dir.filePath(QLatin1String(name)); }
    void writeOld() const {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write("old\r\n"), 5);
    }
    QByteArray content() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
};

TEST_F(ExportFileTest, CommitPutsItInPlace) {
    writeOld();
    ExportFile file(path());
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("new\r\n", 5));
    EXPECT_EQ(content(), "old\r\n") << "in place before commit";
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(content(), "new\r\n");
    EXPECT_EQ(files(), QStringList{"out.csv"});
}

TEST_F(ExportFileTest, CancelKeepsTheOldFileWhole) {
    writeOld();
    {
        ExportFile file(path());
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("partial", 7));
        file.cancel();
        // A commit after cancel has to refuse, or the partial text would replace the old file.
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(content(), "old\r\n");
    EXPECT_EQ(files(), QStringList{"out.csv"});
}

TEST_F(ExportFileTest, AnExportNeverCommittedLeavesNoFile) {
    {
        ExportFile file(path());
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("partial", 7));
    }
    EXPECT_TRUE(files().isEmpty()) << files().join(' ').toStdString();
}

// The disk fills while records are written: the failure is reported with its reason, and
// the file that was there stays whole.
TEST_F(ExportFileTest, AFullDiskFailsTheExportAndKeepsTheOldFile) {
    writeOld();
    ExportFile file(path());
    ASSERT_TRUE(file.open());
    RecordExporter exporter(ExportOptions{}, file.sink());
    bool written = true;
    {
        testsupport::FileSizeLimit full(64 * 1024);
        // Stops at the first failed write. Even at ten bytes a record, 100000 records would come
        // to 1000000 bytes, far past the limit of 65536, so the failure comes well before the loop
        // runs out.
        for (int i = 0; written && i < 100000; ++i)
            written = exporter.add(1797413400000 + i, "06/10/31/07, 1234.567, 12.3456, 45.3015",
                                   "1234.567, 12.3456, 45.3015");
        written = written && exporter.finish();
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(file.commit());
    EXPECT_TRUE(file.errorString().startsWith("Cannot write " + path() + ": "))
        << file.errorString().toStdString();
    file.cancel();
    EXPECT_EQ(content(), "old\r\n");
    EXPECT_EQ(files(), QStringList{"out.csv"});
}

TEST_F(ExportFileTest, AFolderThatIsNotThereFailsToOpen) {
    ExportFile file(dir.filePath(QStringLiteral("missing/out.csv")));
    EXPECT_FALSE(file.open());
    EXPECT_TRUE(file.errorString().contains(QStringLiteral("missing/out.csv")));
    // After a failed open the object can still be called: write and commit just return false.
    EXPECT_FALSE(file.write("x", 1));
    EXPECT_FALSE(file.commit());
}

// A device has no old content to keep; it is written, never replaced by a file.
TEST(ExportFileDevice, DevFullReportsTheFailureAndStaysADevice) {
    ExportFile file(QStringLiteral("/dev/full"));
    ASSERT_TRUE(file.open()) << file.errorString().toStdString();
    // Linux answers each write to /dev/full with "no space left", and the failure is expected from
    // write itself, not first from commit.
    EXPECT_FALSE(file.write("utc_time\r\n", 10));
    EXPECT_EQ(file.errorString(),
              QStringLiteral("Cannot write /dev/full: No space left on device"));
    EXPECT_FALSE(file.commit());
    const QFileInfo info(QStringLiteral("/dev/full"));
    // A regular file put in the device's place would make isFile() true.
    EXPECT_FALSE(info.isFile());
    EXPECT_TRUE(info.exists());
}

TEST(ExportFileDevice, DevNullTakesEverything) {
    ExportFile file(QStringLiteral("/dev/null"));
    ASSERT_TRUE(file.open());
    EXPECT_TRUE(file.write("utc_time\r\n", 10));
    EXPECT_TRUE(file.commit());
    EXPECT_FALSE(QFileInfo(QStringLiteral("/dev/null")).isFile());
}

} // namespace
