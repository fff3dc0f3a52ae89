/*
 * Reads record files written into a temporary directory and compares what the reader hands on with
 * the records put in. The files hold either recording lines or saved lines, full or short, with or
 * without a local time, and the reader tells the form of each file from a sample at its start. It
 * passes each record to a handler and counts the lines that give none. Its counts add up over
 * several files read one after another. The handler and the progress function can both stop a read
 * by returning false, which is a different result from a failure to read.
 */
#include "export/RecordFileReader.h"

#include "ExportSupport.h"
#include "QtPrint.h"
#include "reception/ArrivalTime.h"
#include "recording/RecordingLine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace exporttest;

namespace {

// writeRecordingLine writes straight into the string's storage, so the string must have its full
// length before the call. The terms of the length come from recordingLineLength, not from a count
// made here.
std::string recordingLine(std::int64_t utcMs, const std::string& fullLine) {
    std::string line(recordingLineLength(fullLine.size()), '\0');
    writeRecordingLine(utcMs, fullLine, line.data());
    return line;
}

// A time of 0 means unknown and leaves out the time and its separator. Otherwise the time is
// written in the process's zone, so a file reads back to the same utcMs only while that zone stays
// the same.
std::string savedLine(std::int64_t utcMs, const std::string& line) {
    std::string text;
    if (utcMs != 0) {
        appendLocalTime(utcMs, text);
        text += ", ";
    }
    return text + line + "\r\n";
}

// The line must not be empty, as pop_back on an empty string is undefined. A line that ends in CR
// LF keeps its CR.
std::string withoutLineFeed(std::string line) {
    line.pop_back();
    return line;
}

// skipped counts the lines that give no record. An empty line is one of them: the case Recording
// has a damaged line and an empty one, and so expects 2.
struct FileCase {
    const char* name;
    std::string text;
    std::vector<Record> records;
    std::uint64_t skipped;
};

void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string A = "06/10/31/07, 1234.567, 12.3456, 45.3015";
const std::string B = "06/10/31/08, 1, 2, 3";

class ReadFiles : public testing::TestWithParam<FileCase> {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes into a
    // directory that was never made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The checks are EXPECT because GoogleTest's ASSERT macros return without a value and so do
    // not compile in a function that returns one. The file is closed when f goes out of scope,
    // before the caller can read the path. A second file in the same test needs another name, or
    // it replaces the first.
    QString write(const std::string& text, const char* name = "records.txt") const {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(text.data(), static_cast<qint64>(text.size())),
                  static_cast<qint64>(text.size()));
        return path;
    }
    QTemporaryDir dir;
};

// Whatever the block size, and so wherever a block ends in a line, the same records.
// The cases' local times are written in the process's zone when they are made, and read back
// in it here.
TEST_P(ReadFiles, GiveTheirRecordsAndCountTheRest) {
    const FileCase& c = GetParam();
    const QString path = write(c.text);
    for (const std::size_t blockSize :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64},
          std::size_t{4096}, RecordFileReader::DefaultBlockSize}) {
        // Each block size gets a fresh reader, because records, skipped lines and bytes go on
        // counting from one read to the next.
        std::vector<Record> got;
        RecordFileReader reader(
            [&](std::int64_t utcMs, std::string_view fullLine, std::string_view shortLine) {
                // The views are copied into strings, since a view does not keep its text alive for
                // the comparison after the read.
                got.push_back({utcMs, std::string(fullLine), std::string(shortLine)});
                return true;
            },
            blockSize);
        ASSERT_EQ(reader.read(path), RecordFileReader::Result::Done) << blockSize;
        EXPECT_EQ(got, c.records) << "block size " << blockSize;
        EXPECT_EQ(reader.skippedLines(), c.skipped) << "block size " << blockSize;
        EXPECT_EQ(reader.records(), c.records.size());
        // Skipped lines count here too: the number is that of the bytes in the file, not of those
        // in records.
        EXPECT_EQ(reader.bytesRead(), c.text.size());
    }
}

// A last line that is complete but for its line feed still gives its record, while one cut off
// within the time is skipped. The line of 200,000 characters is longer than most of the block
// sizes, yet it counts as one skipped line and the record after it is still found. An empty file
// gives neither records nor skipped lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFiles,
    testing::Values(FileCase{"Recording",
                             recordingLine(At, A) + "damaged\r\n" + recordingLine(At + 5, B) + "\n",
                             {fromStore(At, A), fromStore(At + 5, B)},
                             2},
                    FileCase{"SavedFullLinesWithTimes",
                             savedLine(At, A) + savedLine(At + 1000, B),
                             {fromStore(At, A), fromStore(At + 1000, B)},
                             0},
                    FileCase{"SavedFullLinesWithoutTimes",
                             savedLine(0, A) + savedLine(0, B),
                             {fromStore(0, A), fromStore(0, B)},
                             0},
                    FileCase{"SavedShortLinesKnowNoFullLine",
                             savedLine(At, "1.5, 2, 3") + "no CR\n" + savedLine(0, "4, 5, 6"),
                             {shortOnly(At, "1.5, 2, 3"), shortOnly(0, "4, 5, 6")},
                             1},
                    FileCase{"ALastLineWithoutItsLineFeed",
                             recordingLine(At, A) + withoutLineFeed(recordingLine(At + 1, B)),
                             {fromStore(At, A), fromStore(At + 1, B)},
                             0},
                    FileCase{"AnUnfinishedLastLineIsSkipped",
                             recordingLine(At, A) + "2026-12-16T09:3",
                             {fromStore(At, A)},
                             1},
                    FileCase{"ALineLongerThanAnyRecordIsSkipped",
                             recordingLine(At, A) + std::string(200000, 'x') + "\r\n" +
                                 recordingLine(At, B),
                             {fromStore(At, A), fromStore(At, B)},
                             1},
                    FileCase{"Empty", "", {}, 0}),
    [](const testing::TestParamInfo<FileCase>& p) { return std::string(p.param.name); });

// Gives the plain tests the directory and write under a suite name of their own, as GoogleTest
// does not let TEST_P and TEST_F share one. These tests have no parameter, so they must not call
// GetParam.
class RecordFileReading : public ReadFiles {};

// The first file holds full lines with times and the second short lines without, so the form found
// for one must not carry over to the next. The counts are sums: 1 + 2 records and 1 + 0 skipped
// lines.
TEST_F(RecordFileReading, CountsOverEveryFileAndTellsEachFilesForm) {
    const QString recording = write(recordingLine(At, A) + "x\r\n", "a.txt");
    const QString saved = write(savedLine(0, "1, 2, 3") + savedLine(0, "4, 5, 6"), "b.txt");
    std::vector<Record> got;
    RecordFileReader reader([&](std::int64_t utcMs, std::string_view full, std::string_view s) {
        got.push_back({utcMs, std::string(full), std::string(s)});
        return true;
    });
    ASSERT_EQ(reader.read(recording), RecordFileReader::Result::Done);
    ASSERT_EQ(reader.read(saved), RecordFileReader::Result::Done);
    EXPECT_EQ(got, (std::vector<Record>{fromStore(At, A), shortOnly(0, "1, 2, 3"),
                                        shortOnly(0, "4, 5, 6")}));
    EXPECT_EQ(reader.records(), 3u);
    EXPECT_EQ(reader.skippedLines(), 1u);
}

TEST_F(RecordFileReading, AFileThatCannotBeReadSaysWhy) {
    RecordFileReader reader([](std::int64_t, std::string_view, std::string_view) { return true; });
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    EXPECT_EQ(reader.read(missing), RecordFileReader::Result::Failed);
    EXPECT_EQ(reader.errorString(),
              QStringLiteral("cannot read %1: No such file or directory").arg(missing));
    // A directory exists but cannot be read as a file. The reason after the path is left out of
    // the comparison.
    EXPECT_EQ(reader.read(dir.path()), RecordFileReader::Result::Failed);
    EXPECT_TRUE(reader.errorString().startsWith(QStringLiteral("cannot read ") + dir.path()))
        << reader.errorString().toStdString();
}

TEST_F(RecordFileReading, StopsWhenTheHandlerSaysSo) {
    const QString path = write(recordingLine(At, A) + recordingLine(At, B));
    int calls = 0;
    RecordFileReader reader([&](std::int64_t, std::string_view, std::string_view) {
        ++calls;
        return false;
    });
    EXPECT_EQ(reader.read(path), RecordFileReader::Result::Stopped);
    EXPECT_EQ(calls, 1);
}

TEST_F(RecordFileReading, StopsWhenTheProgressSaysSo) {
    // The lines have at least the 39 characters of A, so the file exceeds 39,000 bytes, and the
    // stop on the 20th call, at 16,384 + 19 * 1,000 = 35,384 bytes, comes before its end.
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += recordingLine(At + i, A);
    const QString path = write(text);
    int records = 0;
    std::vector<std::uint64_t> progress;
    RecordFileReader reader(
        [&](std::int64_t, std::string_view, std::string_view) {
            ++records;
            return true;
        },
        1000);
    reader.setProgress([&](std::uint64_t bytes) {
        progress.push_back(bytes);
        return progress.size() < 20;
    });
    EXPECT_EQ(reader.read(path), RecordFileReader::Result::Stopped);
    ASSERT_EQ(progress.size(), 20u);
    // The first step is the sample its form was told from; a block a step after that.
    EXPECT_EQ(progress.front(), 16u * 1024);
    EXPECT_EQ(progress.back(), 16u * 1024 + 19 * 1000);
    EXPECT_LT(records, 1000);
}

} // namespace
