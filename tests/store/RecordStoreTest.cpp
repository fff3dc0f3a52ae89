#include "store/RecordStore.h"

#include "AllocationFaults.h"
#include "FileFaults.h"
#include "FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const std::string Full1 = "06/10/31/07, 1234.567, 12.3456, 45.3015";
const std::string Full2 = "06/10/31/08, 0.001, 0.0000, 1.0000";

std::string written(const RecordStore& store) {
    std::string out;
    store.writeVisible([&](const char* p, std::size_t n) {
        out.append(p, n);
        return true;
    });
    return out;
}

TEST(RecordStore, HoldsBothFormsAndSwapsThem) {
    RecordStore store;
    store.append(Full1);
    store.append(Full2);
    store.append("short");
    ASSERT_EQ(store.count(), 3u);
    EXPECT_FALSE(store.showsFullLines());
    EXPECT_EQ(store.visibleLine(0), "1234.567, 12.3456, 45.3015");
    EXPECT_EQ(store.alternateLine(0), Full1);
    EXPECT_EQ(store.visibleLine(2), "");
    store.toggleFullLines();
    EXPECT_EQ(store.visibleLine(1), Full2);
    EXPECT_EQ(store.alternateLine(1), "0.001, 0.0000, 1.0000");
    EXPECT_EQ(store.visibleLine(2), "short");
}

TEST(RecordStore, ModifiedFlagFollowsTheRecordEvents) {
    RecordStore store;
    EXPECT_FALSE(store.isModified());
    store.toggleFullLines(); // no records: only the check state changes
    EXPECT_FALSE(store.isModified());
    EXPECT_TRUE(store.showsFullLines());
    store.append(Full1);
    EXPECT_TRUE(store.isModified());
    EXPECT_EQ(store.visibleLine(0), Full1); // the next record shows in the checked form
    store.markSaved();
    EXPECT_FALSE(store.isModified());
    store.toggleFullLines();
    EXPECT_TRUE(store.isModified());
    store.clear();
    EXPECT_FALSE(store.isModified());
    EXPECT_EQ(store.count(), 0u);
    EXPECT_FALSE(store.showsFullLines()); // Clear leaves View Extra alone
    EXPECT_EQ(store.memoryBytes(), 0u);
}

TEST(RecordStore, ARecordIsAlwaysOneLine) {
    RecordStore store;
    store.append("06/10/31/07, 12\r\n34, \x01\x7F, \xB0\xFF");
    store.append(std::string("a\0b", 3));
    EXPECT_EQ(written(store), "12??34, ??, \xB0\xFF\r\n\r\n");
    store.toggleFullLines();
    EXPECT_EQ(written(store), std::string("06/10/31/07, 12??34, ??, \xB0\xFF\r\na?b\r\n"));
}

TEST(RecordStore, WritesTheVisibleLinesWithCrLfInPieces) {
    RecordStore store;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        const std::string full = "06/10/31/07, " + std::to_string(i) + ", 1.0, 2.0";
        store.append(full);
        expected += full.substr(13) + "\r\n";
    }
    int pieces = 0;
    std::string out;
    EXPECT_TRUE(store.writeVisible([&](const char* p, std::size_t n) {
        ++pieces;
        out.append(p, n);
        return true;
    }));
    EXPECT_EQ(out, expected);
    EXPECT_GT(pieces, 1);
    int calls = 0;
    EXPECT_FALSE(store.writeVisible([&](const char*, std::size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

TEST(RecordStore, LinesSurviveBlockAndPageBoundaries) {
    RecordStore store;
    const int n = 200000; // over one 1 MiB block of text and several index pages
    for (int i = 0; i < n; ++i)
        store.append("06/10/31/07, " + std::to_string(i) + ", x");
    for (int i : {0, 1, 65535, 65536, 65537, 131072, n - 1})
        EXPECT_EQ(store.fullLine(static_cast<std::size_t>(i)),
                  "06/10/31/07, " + std::to_string(i) + ", x");
    EXPECT_THROW(store.append(std::string(RecordStore::MaxLineLength + 1, 'x')), std::length_error);
    EXPECT_EQ(store.count(), static_cast<std::size_t>(n));
}

constexpr std::size_t BlockBytes = std::size_t{1} << 20; // more than the store keeps before writing

struct LengthsCase {
    const char* name;
    bool clearedFirst; // the store held a record and was cleared
    std::vector<std::size_t> before;
    std::size_t filled; // then long lines of this many bytes in all
    std::vector<std::size_t> after;
};

void PrintTo(const LengthsCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::size_t> lengthsOf(const LengthsCase& c) {
    std::vector<std::size_t> lengths = c.before;
    for (std::size_t left = c.filled; left > 0; left -= lengths.back())
        lengths.push_back(std::min(left, RecordStore::MaxLineLength));
    lengths.insert(lengths.end(), c.after.begin(), c.after.end());
    return lengths;
}

// Line i: a letter that tells it from its neighbours.
std::string lineOf(std::size_t i, std::size_t length) {
    return std::string(length, static_cast<char>('a' + i % 26));
}

class LineLengthsTest : public testing::TestWithParam<LengthsCase> {};

TEST_P(LineLengthsTest, GivesBackEveryLineAsAppended) {
    const LengthsCase& c = GetParam();
    RecordStore store;
    if (c.clearedFirst) {
        store.append(Full1);
        store.clear();
    }
    const std::vector<std::size_t> lengths = lengthsOf(c);
    std::string expected;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        store.append(lineOf(i, lengths[i]));
        expected += lineOf(i, lengths[i]) + "\r\n";
    }
    ASSERT_EQ(store.count(), lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i)
        ASSERT_EQ(store.fullLine(i), lineOf(i, lengths[i])) << "line " << i;
    store.toggleFullLines();
    EXPECT_EQ(written(store), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineLengthsTest,
    testing::Values(
        LengthsCase{"EmptyLineOnANewStore", false, {}, 0, {0}},
        LengthsCase{"EmptyLineOnAClearedStore", true, {}, 0, {0}},
        LengthsCase{"EmptyLinesThenALine", false, {0, 0}, 0, {40}},
        LengthsCase{"EmptyLineWhereABlockIsFull", false, {}, BlockBytes, {0}},
        LengthsCase{"EmptyLineWhereABlockIsFullThenALine", false, {}, BlockBytes, {0, 40}},
        LengthsCase{"EmptyLinesAroundAFullBlock", false, {0}, BlockBytes, {0}},
        LengthsCase{"LineThatDoesNotFitStartsANewBlock", false, {}, BlockBytes - 1, {2, 0}}),
    [](const testing::TestParamInfo<LengthsCase>& p) { return p.param.name; });

TEST(RecordStore, AFailedAllocationLeavesTheStoreAsItWasAndLeaksNothing) {
    // 4096 records waiting for the file: the next one needs room for another start.
    RecordStore store;
    for (int i = 0; i < 4096; ++i)
        store.append("0123456789abcdef");
    store.markSaved();
    const std::size_t memory = store.memoryBytes();
    const std::string line = "06/10/31/07, 1234.567, 12.3456, 45.3015";

    int failures = 0;
    for (long after = 0;; ++after) {
        const long live = allocationfaults::liveAllocations();
        bool threw = false;
        allocationfaults::failAllocation(after);
        try {
            store.append(line);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        allocationfaults::stopFailing();
        if (!threw) break;
        ++failures;
        EXPECT_EQ(allocationfaults::liveAllocations(), live) << "allocation " << after;
        EXPECT_EQ(store.count(), 4096u) << "allocation " << after;
        EXPECT_EQ(store.memoryBytes(), memory) << "allocation " << after;
        EXPECT_FALSE(store.isModified()) << "allocation " << after;
    }
    EXPECT_GE(failures, 1);
    ASSERT_EQ(store.count(), 4097u);
    EXPECT_EQ(store.fullLine(4096), line);
    EXPECT_EQ(store.fullLine(4095), "0123456789abcdef");
    // A flush that finds no memory for its index writes nothing and keeps the records.
    allocationfaults::failAllocation(0);
    store.flush();
    allocationfaults::stopFailing();
    EXPECT_EQ(store.fullLine(4096), line);
    store.flush();
    EXPECT_EQ(store.fullLine(4096), line);
    EXPECT_EQ(store.fullLine(17), "0123456789abcdef");
}

TEST(RecordStore, KeepsItsLinesInAFileAndUnderAByteARecordInMemory) {
    RecordStore store;
    const std::size_t n = 1000000;
    for (std::size_t i = 0; i < n; ++i)
        store.append("06/10/31/07, " + std::to_string(i) + ", 2, 3", static_cast<std::int64_t>(i));
    store.flush();
    EXPECT_LT(store.memoryBytes(), n); // the index only
    for (std::size_t i : {std::size_t{0}, std::size_t{15}, std::size_t{16}, n / 2 + 7, n - 1}) {
        EXPECT_EQ(store.fullLine(i), "06/10/31/07, " + std::to_string(i) + ", 2, 3");
        EXPECT_EQ(store.arrivalTime(i), static_cast<std::int64_t>(i));
    }
    // Backwards, as a view scrolling up reads.
    for (std::size_t i = 100; i-- > 60;)
        ASSERT_EQ(store.shortLine(i), std::to_string(i) + ", 2, 3");
}

// Records handed to the file and read back from it, in a folder of the test's own.
class FileBackedStore : public testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/nivrec-store-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        m_folder = name;
    }
    void TearDown() override {
        filefaults::failTruncation(false);
        std::system(("rm -rf '" + m_folder + "'").c_str());
    }
    static std::string lineOf(int i) { return "06/10/31/07, " + std::to_string(i) + ".5, 2, 3"; }
    void expectEveryLine(const RecordStore& store, int count) const {
        ASSERT_EQ(store.count(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(store.fullLine(static_cast<std::size_t>(i)), lineOf(i)) << "record " << i;
            ASSERT_EQ(store.arrivalTime(static_cast<std::size_t>(i)), 1000 + i) << "record " << i;
        }
    }
    std::string m_folder;
};

struct FullDiskCase {
    const char* name;
    bool cutBackFails; // the partial write cannot be cut off the file again
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.name;
}

class FullDisk : public FileBackedStore, public testing::WithParamInterface<FullDiskCase> {};

// A write the disk cuts short keeps every record, those already in the file included, and the
// records go to the file once there is room again.
TEST_P(FullDisk, LosesNoRecordAndWritesThemOnceThereIsRoom) {
    RecordStore store(m_folder);
    for (int i = 0; i < 100; ++i)
        store.append(lineOf(i), 1000 + i);
    store.flush();
    {
        // Room for a few more lines only: the next write is cut short.
        const testsupport::FileSizeLimit full(100 * 60 + 200);
        filefaults::failTruncation(GetParam().cutBackFails);
        const int failedBefore = filefaults::truncationsFailed();
        for (int i = 100; i < 300; ++i)
            store.append(lineOf(i), 1000 + i);
        store.flush(); // the write fails
        filefaults::failTruncation(false);
        EXPECT_EQ(filefaults::truncationsFailed() - failedBefore, GetParam().cutBackFails ? 1 : 0);
        expectEveryLine(store, 300);
    }
    store.append(lineOf(300), 1300); // room again: everything goes to the file
    store.flush();
    expectEveryLine(store, 301);
    for (int i = 301; i < 20000; ++i)
        store.append(lineOf(i), 1000 + i);
    store.flush();
    expectEveryLine(store, 20000);
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDisk,
                         testing::Values(FullDiskCase{"TheFileIsCutBack", false},
                                         FullDiskCase{"TheFileCannotBeCutBack", true}),
                         [](const testing::TestParamInfo<FullDiskCase>& p) {
                             return std::string(p.param.name);
                         });

} // namespace
