/*
 * Exports a range of a list's rows through an exporter, in steps of a given number of rows. A test
 * fills a store, lays a list over it, gives list, range and exporter to a job and calls step until
 * done. The job does not end the export: the test calls finish itself before it compares the
 * output. Between steps the store may change, and the tests fix what follows from records that
 * arrive, a store that is cleared and a sink that failed.
 */
#include "export/StoreExport.h"

#include "ExportSupport.h"
#include "export/RecordExporter.h"
#include "store/RecordList.h"
#include "store/RecordStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

using exporttest::At;

namespace {

// Record i's stamp is "00/00/00/0i" for i < 10.
void fill(RecordStore& store, int count) {
    for (int i = 0; i < count; ++i)
        store.append("00/00/00/0" + std::to_string(i) + ", " + std::to_string(i) + ".5, 2, 3",
                     At + i);
}

// An exporter of the stamp column into out.
RecordExporter stampsInto(std::string& out) {
    // The returned exporter's sink still refers to out, so the caller's string has to outlive the
    // exporter.
    ExportOptions options;
    options.columns = {ExportColumn::Stamp};
    return RecordExporter(options, [&out](const char* data, std::size_t size) {
        out.append(data, size);
        return true;
    });
}

// last is one past the final row: 9 to 10 is one record and 5 to 5 none.
struct RowCase {
    const char* name;
    std::size_t first;
    std::size_t last;
    std::size_t step;
    std::string stamps; // of the records exported, one a row
};

void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name;
}

class StoreRows : public testing::TestWithParam<RowCase> {};

TEST_P(StoreRows, AreTheRecordsOfTheRange) {
    const RowCase& c = GetParam();
    RecordStore store;
    fill(store, 10);
    std::string out;
    RecordExporter exporter = stampsInto(out);
    const RecordList list(store);
    StoreExport job(list, c.first, c.last, exporter);
    std::size_t steps = 0;
    while (!job.done()) {
        ASSERT_TRUE(job.step(c.step));
        // The limit ends the loop if the job never gets done.
        ASSERT_LE(++steps, 100u);
        // Progress is counted from the start of the range and stops at its size. Rows 3 to 8 in
        // steps of 3 give the positions 3 and then 5.
        EXPECT_EQ(job.position(), std::min(steps * c.step, job.total()));
    }
    ASSERT_TRUE(exporter.finish());
    // The header is there even when no row is in the range, since finish writes it.
    EXPECT_EQ(out, "stamp\r\n" + c.stamps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreRows,
    testing::Values(
        RowCase{"All", 0, 10, 4096,
                "00/00/00/00\r\n00/00/00/01\r\n00/00/00/02\r\n00/00/00/03\r\n00/00/00/04\r\n"
                "00/00/00/05\r\n00/00/00/06\r\n00/00/00/07\r\n00/00/00/08\r\n00/00/00/09\r\n"},
        RowCase{"ARangeInSteps", 3, 7, 1,
                "00/00/00/03\r\n00/00/00/04\r\n00/00/00/05\r\n00/00/00/06\r\n"},
        RowCase{"ARangeInUnevenSteps", 3, 8, 3,
                "00/00/00/03\r\n00/00/00/04\r\n00/00/00/05\r\n00/00/00/06\r\n00/00/00/07\r\n"},
        RowCase{"OneRecord", 9, 10, 2, "00/00/00/09\r\n"},
        RowCase{"PastTheEndIsClamped", 8, 50, 1, "00/00/00/08\r\n00/00/00/09\r\n"},
        RowCase{"AnEmptyRange", 5, 5, 1, ""}, RowCase{"BeyondTheRecords", 12, 20, 1, ""}),
    [](const testing::TestParamInfo<RowCase>& p) { return std::string(p.param.name); });

TEST(StoreExport, RecordsThatArriveMeanwhileAreNotInIt) {
    RecordStore store;
    fill(store, 3);
    std::string out;
    RecordExporter exporter = stampsInto(out);
    const RecordList list(store);
    StoreExport job(list, 0, store.count(), exporter);
    ASSERT_TRUE(job.step(1));
    // The job was given the end 3 when it was made, so a fourth record added after its first step
    // stays out.
    store.append("99/99/99/99, 1, 2, 3", At);
    while (!job.done())
        ASSERT_TRUE(job.step(1));
    ASSERT_TRUE(exporter.finish());
    EXPECT_EQ(out, "stamp\r\n00/00/00/00\r\n00/00/00/01\r\n00/00/00/02\r\n");
}

TEST(StoreExport, FailsWhenTheStoreIsClearedMeanwhile) {
    RecordStore store;
    fill(store, 3);
    RecordExporter exporter(ExportOptions{}, [](const char*, std::size_t) { return true; });
    const RecordList list(store);
    StoreExport job(list, 0, 3, exporter);
    ASSERT_TRUE(job.step(1));
    // The store holds a record again when the job goes on, but it is not one of those the job was
    // made for. The step has to fail rather than mix old and new records in one export.
    store.clear();
    fill(store, 1);
    EXPECT_FALSE(job.step(1));
}

TEST(StoreExport, FailsOnceTheSinkFailed) {
    RecordStore store;
    fill(store, 5);
    RecordExporter exporter(ExportOptions{}, [](const char*, std::size_t) { return false; });
    // With no record added, finish tries to write the header, and the sink's refusal leaves the
    // exporter failed before the job starts.
    ASSERT_FALSE(exporter.finish());
    const RecordList list(store);
    StoreExport job(list, 0, 5, exporter);
    EXPECT_FALSE(job.step(5));
}

// As nivrec-export reads such a file: the values, and no stamp.
TEST(StoreExport, AnOpenedListOfShortLinesHasNoStamp) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("short.TXT")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each of the two lines has 9 characters and CR LF, which makes 22 bytes. The file is closed
    // next, so that they are on disk before the store opens it.
    ASSERT_EQ(file.write("1.5, 2, 3\r\n4.5, 5, 6\r\n"), 22);
    file.close();
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.openFile(QFile::encodeName(file.fileName()).toStdString(), &error)) << error;
    // Opening does not yet count the records. They are found by indexing until a call finds
    // nothing more, and only then is count complete.
    while (store.indexMore(1 << 20) > 0) {
    }
    ASSERT_EQ(store.count(), 2u);
    std::string out;
    ExportOptions options;
    options.columns = {ExportColumn::Stamp, ExportColumn::Value1};
    RecordExporter exporter(options, [&](const char* p, std::size_t n) {
        out.append(p, n);
        return true;
    });
    const RecordList list(store);
    StoreExport job(list, 0, 2, exporter);
    ASSERT_TRUE(job.step(2));
    ASSERT_TRUE(exporter.finish());
    EXPECT_EQ(out, "stamp,value1\r\n,1.5\r\n,4.5\r\n");
}

} // namespace

// Rows that show every other record, as a filter would.
class OddRecords final : public RecordList::Rows {
  public:
    // Only a reference is kept, so the store has to outlive these rows.
    explicit OddRecords(const RecordStore& store) : m_store(store) {}
    // The division rounds down, which keeps recordAt within the store: of 5 records the rows show
    // 1 and 3, and of 6 they show 1, 3 and 5.
    std::size_t rowCount() const override { return m_store.count() / 2; }
    std::size_t recordAt(std::size_t row) const override { return 2 * row + 1; }

  private:
    const RecordStore& m_store;
};

TEST(StoreExport, AFilteredListExportsTheRecordsItShowsOnly) {
    RecordStore store;
    fill(store, 6);
    const OddRecords odd(store);
    RecordList list(store);
    list.setRows(&odd);
    std::string out;
    RecordExporter exporter = stampsInto(out);
    // The range counts rows of the list, not records of the store. Rows 1 and 2 show records 3 and
    // 5. The list was given a pointer to odd, which therefore has to live until the job is done.
    StoreExport job(list, 1, 3, exporter);
    while (!job.done())
        ASSERT_TRUE(job.step(1));
    ASSERT_TRUE(exporter.finish());
    EXPECT_EQ(out, "stamp\r\n00/00/00/03\r\n00/00/00/05\r\n");
}
