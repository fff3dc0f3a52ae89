/*
 * Opens files of record lines with RecordStore and checks what it makes of them: the form it
 * recognises, the lines it keeps or skips, and its reaction when an open file grows, is cut,
 * replaced or removed. The tests write bytes through Folder, open the file, index it and read the
 * records back. After a change on disk they call checkFile to learn what happened, and after
 * growth they index again before reading the new records.
 */
#include "store/RecordStore.h"

#include "store/RecordList.h"

#include "reception/ArrivalTime.h"

#include "StoreFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace storetest;

namespace {

// The time and separator that stand before a record in a file saved with times. It is built with
// appendLocalTime and not written out, because the text of a local time depends on the time zone.
std::string localTime(std::int64_t utcMs) {
    std::string s;
    appendLocalTime(utcMs, s);
    return s + ", ";
}

struct OpenCase {
    const char* name;
    std::string bytes;
    RecordFileForm form;
    // full, shortLines and times run in parallel, one entry for each record expected, and skipped
    // counts the lines that gave none. A time of 0 means that the file holds no time for the
    // record.
    std::vector<std::string> full;
    std::vector<std::string> shortLines;
    std::vector<std::int64_t> times;
    std::uint64_t skipped;
};

// GoogleTest finds this by its name and prints the case's name instead of its bytes when a test
// fails.
void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenedFiles : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenedFiles, ShowTheirRecordsAndCountTheRest) {
    const OpenCase& c = GetParam();
    Folder folder;
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.openFile(folder.file("f.txt", c.bytes), &error)) << error;
    indexAll(store);
    EXPECT_EQ(store.form(), c.form);
    // Has to stop the test on a mismatch, because the loop below reads as many records as are
    // expected.
    ASSERT_EQ(store.count(), c.full.size());
    EXPECT_EQ(store.skippedLines(), c.skipped);
    for (std::size_t i = 0; i < c.full.size(); ++i) {
        EXPECT_EQ(store.fullLine(i), c.full[i]) << i;
        EXPECT_EQ(store.shortLine(i), c.shortLines[i]) << i;
        EXPECT_EQ(store.arrivalTime(i), c.times[i]) << i;
    }
}

// The short form is the full line without its first field: F2 shows as "4.5, 6, 7".
const std::string F1 = "12/34/56/78, 1, 2, 3";
const std::string F2 = "12/34/56/79, 4.5, 6, 7";

// Among the damaged lines, the length 31 keeps the NUL inside the text; without it the string
// would end there, lose its line feed and run into the next record. That line, "garbage" and the
// line ending in a bare line feed make the three skipped. A megabyte without a break counts as one
// skipped line, while the NUL tail has no line feed and counts as none.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenedFiles,
    testing::Values(OpenCase{"Recording",
                             recordingLine(0, 1) + recordingLine(1, 2),
                             RecordFileForm::Recording,
                             {"12/34/56/78, 1, 2, 3", "12/34/56/78, 2, 2, 3"},
                             {"1, 2, 3", "2, 2, 3"},
                             {At, At + 1},
                             0},
                    OpenCase{"SavedShortLines",
                             "1, 2, 3\r\n4.5, 6, 7\r\n",
                             RecordFileForm::SavedShort,
                             {"1, 2, 3", "4.5, 6, 7"},
                             {"1, 2, 3", "4.5, 6, 7"},
                             {0, 0},
                             0},
                    OpenCase{"SavedShortLinesWithTimes",
                             localTime(At) + "1, 2, 3\r\n" + localTime(At + 1000) + "4.5, 6, 7\r\n",
                             RecordFileForm::SavedShort,
                             {"1, 2, 3", "4.5, 6, 7"},
                             {"1, 2, 3", "4.5, 6, 7"},
                             {At, At + 1000},
                             0},
                    OpenCase{"SavedFullLines",
                             F1 + "\r\n" + F2 + "\r\n",
                             RecordFileForm::SavedFull,
                             {F1, F2},
                             {"1, 2, 3", "4.5, 6, 7"},
                             {0, 0},
                             0},
                    OpenCase{"SavedFullLinesWithTimes",
                             localTime(At) + F1 + "\r\n" + localTime(At) + F2 + "\r\n",
                             RecordFileForm::SavedFull,
                             {F1, F2},
                             {"1, 2, 3", "4.5, 6, 7"},
                             {At, At},
                             0},
                    OpenCase{"Empty", "", RecordFileForm::SavedShort, {}, {}, {}, 0},
                    OpenCase{"DamagedLinesAreSkipped",
                             recordingLine(0, 1) + "garbage\r\n" +
                                 std::string("2026-12-16T09:30:00.124Z\t1\0 2\r\n", 31) +
                                 recordingLine(2, 3) + "no carriage return\n",
                             RecordFileForm::Recording,
                             {"12/34/56/78, 1, 2, 3", "12/34/56/78, 3, 2, 3"},
                             {"1, 2, 3", "3, 2, 3"},
                             {At, At + 2},
                             3},
                    OpenCase{"AMegabyteLineIsSkipped",
                             recordingLine(0, 1) + std::string(1 << 20, 'x') + "\r\n" +
                                 recordingLine(1, 2),
                             RecordFileForm::Recording,
                             {"12/34/56/78, 1, 2, 3", "12/34/56/78, 2, 2, 3"},
                             {"1, 2, 3", "2, 2, 3"},
                             {At, At + 1},
                             1},
                    OpenCase{"ANulFilledTailIsNoLine",
                             recordingLine(0, 1) + std::string(4096, '\0'),
                             RecordFileForm::Recording,
                             {"12/34/56/78, 1, 2, 3"},
                             {"1, 2, 3"},
                             {At},
                             0}),
    [](const testing::TestParamInfo<OpenCase>& p) { return std::string(p.param.name); });

TEST(OpenedFile, ManyRecordsWithDamageAmongThemReadBackInAnyOrder) {
    Folder folder;
    std::string bytes;
    const int n = 5000;
    for (int i = 0; i < n; ++i) {
        bytes += recordingLine(i % 800, i);
        if (i % 37 == 0) bytes += "damaged\r\n";
    }
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.openFile(folder.file("many.txt", bytes), &error)) << error;
    while (store.indexMore(4096) > 0) {
    } // small slices, as a window indexes a big file
    indexAll(store);
    ASSERT_EQ(store.count(), static_cast<std::size_t>(n));
    // The order jumps back and forth, so a read cannot lean on the one before it, and 37 and 38
    // lie on either side of a damaged line.
    for (int i : {4999, 0, 16, 15, 17, 2500, 37, 38, 36})
        EXPECT_EQ(store.shortLine(static_cast<std::size_t>(i)), std::to_string(i) + ", 2, 3") << i;
    std::string saved;
    RecordList(store).writeShown([&](const char* p, std::size_t size) {
        saved.append(p, size);
        return true;
    });
    // Skipped lines must not be written out: one line feed for each record and no more.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), n);
}

TEST(OpenedFile, FollowsAFileAsItGrowsLineByWholeLine) {
    Folder folder;
    const std::string path = folder.file("live.txt", "");
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.openFile(path, &error)) << error;
    indexAll(store);
    EXPECT_EQ(store.count(), 0u);
    EXPECT_EQ(store.checkFile(), RecordStore::FileChange::None);

    const std::string line = recordingLine(0, 1);
    // One whole line and the first 20 bytes of another: only the whole one may become a record,
    // and the rest has to wait.
    folder.add(path, line + line.substr(0, 20)); // a writer in the middle of the next line
    EXPECT_EQ(store.checkFile(), RecordStore::FileChange::Grew);
    indexAll(store);
    EXPECT_EQ(store.count(), 1u);
    // An empty file reads as SavedShort in the cases above, so the form has to be settled by the
    // first line that arrives.
    EXPECT_EQ(store.form(), RecordFileForm::Recording);
    folder.add(path, line.substr(20) + recordingLine(5, 2));
    EXPECT_EQ(store.checkFile(), RecordStore::FileChange::Grew);
    indexAll(store);
    ASSERT_EQ(store.count(), 3u);
    // This record was put together from two separate writes.
    EXPECT_EQ(store.fullLine(1), "12/34/56/78, 1, 2, 3");
    EXPECT_EQ(store.arrivalTime(2), At + 5);
    // The half line seen earlier must not have been counted as damage.
    EXPECT_EQ(store.skippedLines(), 0u);
}

TEST(OpenedFile, CutShortUnderTheReaderKeepsWhatRemainsAndNeverCrashes) {
    Folder folder;
    std::string bytes;
    const int n = 2000; // about 90 KB: many pages
    for (int i = 0; i < n; ++i)
        bytes += recordingLine(0, i);
    const std::string path = folder.file("cut.txt", bytes);
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.openFile(path, &error)) << error;
    indexAll(store);
    ASSERT_EQ(store.count(), static_cast<std::size_t>(n));

    const std::size_t keep = 100;
    ASSERT_EQ(
        truncate(path.c_str(), static_cast<off_t>(recordingLine(0, 0).size() * 50 + 7 * 50 + 11)),
        0);
    // Read past the cut before the store has looked: zeros, not SIGBUS.
    EXPECT_NO_FATAL_FAILURE((void)store.fullLine(n - 1));
    EXPECT_EQ(store.checkFile(), RecordStore::FileChange::Cut);
    // No indexing runs between checkFile and these counts, so checkFile itself has to drop the
    // records that were lost.
    EXPECT_LE(store.count(), keep);
    EXPECT_GE(store.count(), 50u);
    const std::size_t kept = store.count();
    // Each record left must still be whole, including the last one before the cut.
    for (std::size_t i = 0; i < kept; ++i)
        ASSERT_EQ(store.shortLine(i), std::to_string(i) + ", 2, 3");

    // The writer starts again after the cut: the new lines read right, not as zeros.
    truncate(path.c_str(), 0);
    EXPECT_EQ(store.checkFile(), RecordStore::FileChange::Cut);
    EXPECT_EQ(store.count(), 0u);
    folder.add(path, recordingLine(9, 7));
    EXPECT_EQ(store.checkFile(), RecordStore::FileChange::Grew);
    indexAll(store);
    // Only the new record counts; entries of the old file must not come back once bytes stand at
    // their places again.
    ASSERT_EQ(store.count(), 1u);
    EXPECT_EQ(store.shortLine(0), "7, 2, 3");
}

TEST(OpenedFile, ReplacedOrRemovedKeepsEverythingItHad) {
    for (const bool replace : {true, false}) {
        Folder folder;
        const std::string path = folder.file("r.txt", recordingLine(0, 1) + recordingLine(1, 2));
        RecordStore store;
        std::string error;
        ASSERT_TRUE(store.openFile(path, &error)) << error;
        indexAll(store);
        // The rename puts another file under the same path, while unlink leaves nothing there. On
        // POSIX systems the old contents last as long as a descriptor or mapping holds them.
        if (replace)
            ASSERT_EQ(
                std::rename(folder.file("other.txt", recordingLine(3, 3)).c_str(), path.c_str()),
                0);
        else
            ASSERT_EQ(unlink(path.c_str()), 0);
        EXPECT_EQ(store.checkFile(),
                  replace ? RecordStore::FileChange::Replaced : RecordStore::FileChange::Removed);
        EXPECT_EQ(store.checkFile(), RecordStore::FileChange::None); // said once
        // The two records of the first file stay, and the record of the file that took its place
        // is not taken in.
        ASSERT_EQ(store.count(), 2u);
        EXPECT_EQ(store.shortLine(1), "2, 2, 3");
    }
}

TEST(OpenedFile, WhatCannotBeOpenedSaysWhy) {
    Folder folder;
    RecordStore store;
    std::string error;
    EXPECT_FALSE(store.openFile(folder.path() + "/missing.txt", &error));
    EXPECT_EQ(error, "No such file or directory");
    // Opening a directory just for reading succeeds on Linux, so a successful open alone does not
    // show that there is a file to read.
    EXPECT_FALSE(store.openFile(folder.path(), &error));
    EXPECT_EQ(error, "Is a directory");
    // A failed open must not leave the store looking as if it had a file.
    EXPECT_FALSE(store.isOpenedFile());
}

} // namespace
