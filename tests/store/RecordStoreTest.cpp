#include "store/RecordStore.h"

#include "AllocationFaults.h"
#include "FileFaults.h"
#include "FileSizeLimit.h"
#include "store/RecordList.h"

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

// The full lines as a save of the list in View Extra writes them.
std::string written(const RecordStore& store) {
    RecordList list(store);
    list.setFullLines(true);
    std::string out;
    list.writeShown([&](const char* p, std::size_t n) {
        out.append(p, n);
        return true;
    });
    return out;
}

TEST(RecordStore, HoldsEachRecordsFullAndShortLine) {
    RecordStore store;
    store.append(Full1);
    store.append(Full2);
    store.append("short");
    ASSERT_EQ(store.count(), 3u);
    EXPECT_EQ(store.fullLine(0), Full1);
    EXPECT_EQ(store.shortLine(0), "1234.567, 12.3456, 45.3015");
    EXPECT_EQ(store.shortLine(1), "0.001, 0.0000, 1.0000");
    EXPECT_EQ(store.fullLine(2), "short");
    EXPECT_EQ(store.shortLine(2), "");
    store.clear();
    EXPECT_EQ(store.count(), 0u);
    EXPECT_EQ(store.memoryBytes(), 0u);
}

TEST(RecordStore, ARecordIsAlwaysOneLine) {
    RecordStore store;
    store.append("06/10/31/07, 12\r\n34, \x01\x7F, \xB0\xFF");
    store.append(std::string("a\0b", 3));
    EXPECT_EQ(store.shortLine(0), "12??34, ??, \xB0\xFF");
    EXPECT_EQ(written(store), std::string("06/10/31/07, 12??34, ??, \xB0\xFF\r\na?b\r\n"));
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
    }
    EXPECT_GE(failures, 1);
    ASSERT_EQ(store.count(), 4097u);
    // The first read hands the records to the file; one that finds no memory for the file's
    // index writes nothing and reads them where they wait.
    allocationfaults::failAllocation(0);
    EXPECT_EQ(store.fullLine(4096), line);
    allocationfaults::stopFailing();
    EXPECT_EQ(store.fullLine(4095), "0123456789abcdef");
    store.append(line); // the next write tries again
    EXPECT_EQ(store.fullLine(4097), line);
    EXPECT_EQ(store.fullLine(17), "0123456789abcdef");
}

TEST(RecordStore, KeepsItsLinesInAFileAndUnderAByteARecordInMemory) {
    RecordStore store;
    const std::size_t n = 1000000;
    for (std::size_t i = 0; i < n; ++i)
        store.append("06/10/31/07, " + std::to_string(i) + ", 2, 3", static_cast<std::int64_t>(i));
    EXPECT_EQ(store.fullLine(n - 1), "06/10/31/07, " + std::to_string(n - 1) + ", 2, 3");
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
    ASSERT_EQ(store.fullLine(99), lineOf(99)); // now in the file
    {
        // Room for a few more lines only: the next write is cut short.
        const testsupport::FileSizeLimit full(100 * 60 + 200);
        filefaults::failTruncation(GetParam().cutBackFails);
        const int failedBefore = filefaults::truncationsFailed();
        for (int i = 100; i < 300; ++i)
            store.append(lineOf(i), 1000 + i);
        EXPECT_EQ(store.fullLine(250), lineOf(250)); // the write fails
        filefaults::failTruncation(false);
        EXPECT_EQ(filefaults::truncationsFailed() - failedBefore, GetParam().cutBackFails ? 1 : 0);
        expectEveryLine(store, 300);
    }
    store.append(lineOf(300), 1300); // room again: everything goes to the file
    expectEveryLine(store, 301);
    for (int i = 301; i < 20000; ++i)
        store.append(lineOf(i), 1000 + i);
    expectEveryLine(store, 20000);
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDisk,
                         testing::Values(FullDiskCase{"TheFileIsCutBack", false},
                                         FullDiskCase{"TheFileCannotBeCutBack", true}),
                         [](const testing::TestParamInfo<FullDiskCase>& p) {
                             return std::string(p.param.name);
                         });

} // namespace
