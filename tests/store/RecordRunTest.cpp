// Several files read as one run: in the order given, every record once, the last one followed.

#include "store/RecordStore.h"

#include "StoreFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace storetest;

namespace {

// Records from..to-1, as a recording holds them.
std::string records(int from, int to) {
    std::string bytes;
    for (int n = from; n < to; ++n)
        bytes += recordingLine(n % 800, n);
    return bytes;
}

std::string withoutLineFeed(std::string bytes) {
    bytes.pop_back();
    return bytes;
}

std::vector<std::string> shortLines(const RecordStore& store) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < store.count(); ++i)
        lines.emplace_back(store.shortLine(i));
    return lines;
}

std::vector<std::string> shortLinesOf(int from, int to) {
    std::vector<std::string> lines;
    for (int n = from; n < to; ++n)
        lines.push_back(std::to_string(n) + ", 2, 3");
    return lines;
}

// The bytes after the last line feed.
std::size_t unfinished(const std::string& bytes) {
    const std::size_t lf = bytes.rfind('\n');
    return bytes.size() - (lf == std::string::npos ? 0 : lf + 1);
}

constexpr const char* Missing = "<missing>";

struct RunCase {
    const char* name;
    std::vector<std::string> files; // in the order given; Missing: a file that is not there
    int records;                    // 0..records-1, in order
    std::uint64_t skipped;
    std::size_t unreadable;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class Runs : public testing::TestWithParam<RunCase> {};

TEST_P(Runs, ReadEveryRecordOnceInTheOrderGiven) {
    const RunCase& c = GetParam();
    Folder folder;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.files.size(); ++i)
        paths.push_back(c.files[i] == Missing
                            ? folder.path() + "/gone.txt"
                            : folder.file("f" + std::to_string(i) + ".txt", c.files[i]));
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.openFiles(paths, &error)) << error;
    while (store.indexMore(4096) > 0 || !store.indexedAll()) {
    } // small slices, as a window reads
    EXPECT_EQ(shortLines(store), shortLinesOf(0, c.records));
    EXPECT_EQ(store.skippedLines(), c.skipped);
    EXPECT_EQ(store.unreadableFiles().size(), c.unreadable);
    EXPECT_EQ(store.fileCount(), c.files.size() - c.unreadable);
    EXPECT_EQ(store.fileBytes() - store.indexedBytes(), unfinished(c.files.back()));
    // Read again from the end back, across every file: each record where it was.
    for (std::size_t i = store.count(); i-- > 0;)
        ASSERT_EQ(store.shortLine(i), std::to_string(i) + ", 2, 3");
    EXPECT_EQ(store.arrivalTime(1), At + 1);
}

// Files of 20 records each: more files than stay mapped, a file boundary inside every stride.
std::vector<std::string> manyFiles() {
    std::vector<std::string> files;
    for (int i = 0; i < 3 * static_cast<int>(RecordStore::MaxMappedFiles); ++i)
        files.push_back(records(20 * i, 20 * i + 20));
    return files;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Runs,
    testing::Values(
        RunCase{"OneFile", {records(0, 40)}, 40, 0, 0},
        RunCase{"EmptyFilesAnywhere", {"", records(0, 3), "", "", records(3, 40), ""}, 40, 0, 0},
        RunCase{"AFinishedFileWithoutItsLastLineFeedKeepsItsLastRecord",
                {withoutLineFeed(records(0, 17)), records(17, 20)},
                20,
                0,
                0},
        RunCase{"AFinishedFileCutInALineSkipsThatLineOnly",
                {records(0, 5) + recordingLine(0, 99).substr(0, 20), records(5, 9)},
                9,
                1,
                0},
        RunCase{"TheLastFilesUnfinishedLineWaits",
                {records(0, 5), records(5, 9) + recordingLine(0, 9).substr(0, 30)},
                9,
                0,
                0},
        RunCase{
            "DamageAtTheStartOfAFile", {records(0, 16), "damaged\r\n" + records(16, 33)}, 33, 1, 0},
        RunCase{"AFileThatCannotBeReadIsLeftOut", {records(0, 4), Missing, records(4, 8)}, 8, 0, 1},
        RunCase{"AFirstFileThatCannotBeReadIsLeftOut", {Missing, records(0, 8)}, 8, 0, 1},
        RunCase{"MoreFilesThanStayMapped", manyFiles(),
                60 * static_cast<int>(RecordStore::MaxMappedFiles), 0, 0}),
    [](const testing::TestParamInfo<RunCase>& p) { return std::string(p.param.name); });

TEST(Run, FollowsTheNewestFileAndTakesInTheNextWhenItComes) {
    Folder folder;
    const std::string first = folder.file("a.txt", records(0, 3));
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.openFiles({first}, &error)) << error;
    indexAll(store);
    ASSERT_EQ(store.count(), 3u);

    // The writer finishes the first file, the last line without its line feed yet, and
    // rotates: what came late in the first file comes before the second's records.
    folder.add(first, records(3, 5) + withoutLineFeed(records(5, 6)));
    ASSERT_TRUE(store.addFile(folder.file("b.txt", records(6, 8))));
    indexAll(store);
    EXPECT_EQ(shortLines(store), shortLinesOf(0, 8));
    EXPECT_EQ(store.openedPath(), folder.path() + "/b.txt");

    // Only the newest grows, is cut, and grows again.
    folder.add(folder.path() + "/b.txt", records(8, 10));
    EXPECT_EQ(store.checkFile(), RecordStore::FileChange::Grew);
    indexAll(store);
    EXPECT_EQ(shortLines(store), shortLinesOf(0, 10));
    ASSERT_EQ(truncate((folder.path() + "/b.txt").c_str(), 0), 0);
    EXPECT_EQ(store.checkFile(), RecordStore::FileChange::Cut);
    EXPECT_EQ(shortLines(store), shortLinesOf(0, 6));
    folder.add(folder.path() + "/b.txt", records(6, 7));
    EXPECT_EQ(store.checkFile(), RecordStore::FileChange::Grew);
    indexAll(store);
    EXPECT_EQ(shortLines(store), shortLinesOf(0, 7));
}

TEST(Run, MoreFilesThanItTakesAreRefusedAndTheStoreKeepsWhatItHad) {
    Folder folder;
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.openFiles({folder.file("a.txt", records(0, 2))}, &error)) << error;
    indexAll(store);
    const std::vector<std::string> tooMany(RecordStore::MaxFiles + 1, folder.path() + "/a.txt");
    EXPECT_FALSE(store.openFiles(tooMany, &error));
    EXPECT_EQ(error, "more than 10000 files");
    EXPECT_EQ(store.count(), 2u);
    while (store.fileCount() < RecordStore::MaxFiles)
        ASSERT_TRUE(store.addFile(folder.path() + "/a.txt"));
    EXPECT_FALSE(store.addFile(folder.path() + "/a.txt"));
}

} // namespace
