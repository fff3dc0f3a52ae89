/*
 * Checks the reader that goes through a folder of recordings as one stream of records, numbering
 * them with seq and following files that still grow. The tests write files by hand or through
 * Recorder, call next with a clock they move themselves, and compare what comes back with the
 * records written. A reader's position, made of a file, an offset and a seq, can be saved, handed
 * to a new reader or to seek, and given to removeAcknowledged to delete recordings already read.
 */
#include "publish/BacklogReader.h"

#include "recording/RecordTime.h"
#include "recording/Recorder.h"

#include "QtPrint.h"
#include "RecordedLines.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using publishtest::fullLine;
using publishtest::recordedLine;
using publishtest::T0;

struct Read {
    std::uint64_t seq;
    std::int64_t utcMs;
    std::string line;
    bool operator==(const Read& o) const {
        return seq == o.seq && utcMs == o.utcMs && line == o.line;
    }
};

void PrintTo(const Read& r, std::ostream* os) {
    *os << r.seq << " " << r.utcMs << " " << r.line;
}

// What seq firstSeq on of records [first, end) read back as.
std::vector<Read> expected(std::uint64_t firstSeq, int first, int end) {
    // seq and i count on their own, so a test can tell a lost record from a lost number:
    // expected(5, 4, 6) is records 4 and 5 under seq 5 and 6.
    std::vector<Read> out;
    for (int i = first; i < end; ++i)
        out.push_back({firstSeq++, T0 + i * 10, fullLine(i)});
    return out;
}

class Backlog : public testing::Test {
  protected:
    void append(const QString& name, const std::string& bytes) {
        // Append creates the file if it is not there yet. QFile closes when f goes out of scope,
        // so the bytes are written out before a reader looks.
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(bytes.data(), static_cast<qint64>(bytes.size())),
                  static_cast<qint64>(bytes.size()));
    }
    void appendRecords(const QString& name, int first, int end) {
        std::string bytes;
        for (int i = first; i < end; ++i)
            bytes += recordedLine(i);
        append(name, bytes);
    }
    // Everything the reader has now. The clock moves on a scan interval each call, so each
    // call may look for newer files.
    std::vector<Read> drain(BacklogReader& reader) {
        std::vector<Read> out;
        BacklogReader::Record r;
        // One empty answer need not be the end, as a later call may find the next file. Three in a
        // row end the loop, and a record starts the count again.
        for (int idle = 0; idle < 3;) {
            now += BacklogReader::ScanIntervalMs;
            if (reader.next(r, now)) {
                out.push_back({r.seq, r.utcMs, std::string(r.fullLine)});
                idle = 0;
            } else {
                ++idle;
            }
        }
        return out;
    }

    QTemporaryDir dir;
    // Kept across drains and shared by the readers of a test, so time never goes back.
    std::int64_t now = 0;
    const QString Port = QStringLiteral("/dev/ttyUSB0");
    const QString a = QStringLiteral("nivrec-20261216-093000.txt");
    const QString b = QStringLiteral("nivrec-20261216-093001.txt");
    const QString c = QStringLiteral("nivrec-20261216-093002.txt");
};

TEST_F(Backlog, ReadsEveryFileInOrderWithSeqGoingOn) {
    appendRecords(a, 0, 3);
    appendRecords(b, 3, 5);
    appendRecords(c, 5, 9);
    BacklogReader reader(dir.path(), Port, {});
    EXPECT_EQ(drain(reader), expected(1, 0, 9));
    EXPECT_EQ(reader.position().file, c);
    EXPECT_EQ(reader.position().seq, 9u);
    // The offset counts bytes in c alone, past its four lines, records 5 to 8.
    EXPECT_EQ(reader.position().offset, static_cast<qint64>(4 * recordedLine(0).size()));
}

TEST_F(Backlog, FollowsAFileWhileItGrowsAndWaitsForALineToBeWhole) {
    appendRecords(a, 0, 2);
    BacklogReader reader(dir.path(), Port, {});
    EXPECT_EQ(drain(reader), expected(1, 0, 2));
    const std::string third = recordedLine(2);
    // These 30 bytes hold no line end, so they are no record yet and must not use up seq 3.
    append(a, third.substr(0, 30));
    EXPECT_EQ(drain(reader), std::vector<Read>{});
    append(a, third.substr(30));
    EXPECT_EQ(drain(reader), expected(3, 2, 3));
}

TEST_F(Backlog, MovesToTheNextFileOnlyAfterReadingThisOneToItsEnd) {
    appendRecords(a, 0, 2);
    BacklogReader reader(dir.path(), Port, {});
    BacklogReader::Record r;
    ASSERT_TRUE(reader.next(r, now));
    ASSERT_TRUE(reader.next(r, now));
    ASSERT_FALSE(reader.next(r, now)); // the end of a; no newer file yet
    // The recorder wrote a's last record, then started b.
    appendRecords(a, 2, 3);
    // Both changes are there at the next scan. A reader that went straight to b would lose record
    // 2, so it has to read a to its new end first.
    appendRecords(b, 3, 4);
    now += BacklogReader::ScanIntervalMs;
    EXPECT_EQ(drain(reader), expected(3, 2, 4));
}

TEST_F(Backlog, ResumesFromASavedPosition) {
    appendRecords(a, 0, 3);
    appendRecords(b, 3, 6);
    PublishPosition saved;
    {
        BacklogReader reader(dir.path(), Port, {});
        BacklogReader::Record r;
        // The fourth record is the first of b, and the clock moves on so that the reader may look
        // for that file. The saved position is then seq 4 inside b, and the next reader starts
        // with record 4 as seq 5.
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(reader.next(r, now += BacklogReader::ScanIntervalMs));
        saved = reader.position();
    }
    BacklogReader again(dir.path(), Port, saved);
    EXPECT_EQ(drain(again), expected(5, 4, 6));
}

TEST_F(Backlog, SeekGoesBackAndReadsTheSameRecordsWithTheSameSeq) {
    appendRecords(a, 0, 2);
    appendRecords(b, 2, 5);
    BacklogReader reader(dir.path(), Port, {});
    BacklogReader::Record r;
    ASSERT_TRUE(reader.next(r, now));
    // Taken after record 0, in a. The drain ends in b, so the seek has to change the file as well
    // as the offset.
    const PublishPosition mark = reader.position();
    EXPECT_EQ(drain(reader), expected(2, 1, 5));
    reader.seek(mark);
    EXPECT_EQ(drain(reader), expected(2, 1, 5));
}

TEST_F(Backlog, SkipsLinesThatAreNotRecordsWithoutASeq) {
    // Six lines to skip: plain text, a month 13, a time without a tab, 300'000 bytes without a
    // time, a NUL byte, and 70'000 bytes of text after a good time and tab. The NUL line gives its
    // length, 16, since a string made from the literal alone would stop at the NUL. The three
    // records around them keep seq 1 to 3.
    append(a, recordedLine(0) + "garbage\r\n" + "2026-13-16T09:30:00.000Z\tbad month\r\n" +
                  recordTimeText(T0) + " no tab\r\n" + recordedLine(1) + std::string(300000, 'x') +
                  "\r\n" + recordTimeText(T0) + std::string("\ta NUL\0 inside\r\n", 16) +
                  recordTimeText(T0) + "\t" + std::string(70000, 'y') + "\r\n" + recordedLine(2));
    BacklogReader reader(dir.path(), Port, {});
    EXPECT_EQ(drain(reader), expected(1, 0, 3));
    EXPECT_EQ(reader.skipped(), 6); // recovery skips the same lines
}

TEST_F(Backlog, OrdersFilesByTheirFirstRecordNotByTheirName) {
    // At the end of summer time the local clock goes back an hour: the later file's name
    // sorts first.
    appendRecords(QStringLiteral("nivrec-20261025-025000.txt"), 0, 2);
    // In name order this file would come first and give records 2, 3, 0, 1.
    appendRecords(QStringLiteral("nivrec-20261025-021000.txt"), 2, 4);
    BacklogReader reader(dir.path(), Port, {});
    EXPECT_EQ(drain(reader), expected(1, 0, 4));
}

TEST_F(Backlog, GoesOnAfterItsFileWasRemoved) {
    appendRecords(a, 0, 2);
    appendRecords(b, 2, 4);
    PublishPosition saved;
    {
        BacklogReader reader(dir.path(), Port, {});
        drain(reader);
        // An empty position is the beginning, so the next record is record 0 again and the saved
        // position lies in a.
        reader.seek({});
        BacklogReader::Record r;
        ASSERT_TRUE(reader.next(r, now += BacklogReader::ScanIntervalMs));
        saved = reader.position();
    }
    ASSERT_EQ(saved.file, a);
    ASSERT_TRUE(QFile::remove(dir.filePath(a)));
    BacklogReader reader(dir.path(), Port, saved);
    // Record 1 went with a. seq still goes on from 1 to 2 without a hole, now on record 2.
    EXPECT_EQ(drain(reader), expected(2, 2, 4));
}

TEST_F(Backlog, AFileShorterThanThePositionGoesOnAtItsEnd) {
    // Power was lost after records 0..3 were published; only 0..1 had reached the disk.
    appendRecords(a, 0, 4);
    BacklogReader first(dir.path(), Port, {});
    drain(first);
    const PublishPosition published = first.position();
    ASSERT_TRUE(QFile::resize(dir.filePath(a), static_cast<qint64>(2 * recordedLine(0).size())));
    BacklogReader reader(dir.path(), Port, published);
    // The file now holds records 0, 1, 4 and 5, four lines again, so it ends right at the saved
    // offset. The reader has to have noticed the short file when it was made, or it would find
    // nothing new.
    appendRecords(a, 4, 6); // recorded after the restart
    EXPECT_EQ(drain(reader), expected(5, 4, 6));
}

TEST_F(Backlog, StartsAfterTheLastWholeLineOfTheNewestFile) {
    appendRecords(a, 0, 2);
    appendRecords(b, 2, 4);
    append(b, recordedLine(4).substr(0, 10));
    // The start lies before the 10 bytes of record 4, so the line is read from its beginning once
    // it is whole. seq 0 means that none was given out yet, and record 4 gets 1.
    const PublishPosition start = BacklogReader::endOfNewest(dir.path(), Port);
    EXPECT_EQ(start.file, b);
    EXPECT_EQ(start.seq, 0u);
    EXPECT_EQ(start.offset, static_cast<qint64>(2 * recordedLine(0).size()));
    BacklogReader reader(dir.path(), Port, start);
    append(b, recordedLine(4).substr(10));
    EXPECT_EQ(drain(reader), expected(1, 4, 5));
}

TEST_F(Backlog, StartsBeforeAnyFileInAnEmptyFolder) {
    const PublishPosition start = BacklogReader::endOfNewest(dir.path(), Port);
    EXPECT_TRUE(start.file.isEmpty());
    BacklogReader reader(dir.path(), Port, start);
    EXPECT_EQ(drain(reader), std::vector<Read>{});
    appendRecords(a, 0, 1);
    EXPECT_EQ(drain(reader), expected(1, 0, 1));
}

TEST_F(Backlog, ReadsWhatTheRecorderWritesAcrossItsRotations) {
    RecorderOptions options;
    options.folder = dir.path();
    options.syncIntervalMs = 100;
    Recorder recorder(options);
    // The start is taken while the folder is empty; taken after an append, it could lie past
    // records already written.
    BacklogReader reader(dir.path(), Port, BacklogReader::endOfNewest(dir.path(), Port));
    std::vector<Read> want;
    for (int i = 0; i < 6; ++i) {
        recorder.append(T0 + i * 1000, fullLine(i)); // a second apart: a new name each file
        want.push_back({static_cast<std::uint64_t>(i + 1), T0 + i * 1000, fullLine(i)});
        // Rotates after records 1, 3 and 5. No record follows the last one, and the folder must
        // hold 3 files, not an empty fourth.
        if (i % 2 == 1) recorder.rotate();
    }
    ASSERT_TRUE(recorder.close());
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.txt")}).size(), 3);
    EXPECT_EQ(drain(reader), want);
}

// The recorder's own rotation at midnight (a zone puts it 50 records in) while records come at
// full speed: seq goes on from one day's file to the next without a gap or a repeat.
TEST_F(Backlog, SeqGoesOnOverARotationAtMidnight) {
    RecorderOptions options;
    options.folder = dir.path();
    options.port = QStringLiteral("/dev/ttyUSB0");
    // Local midnight at T0, 09:30:00Z.
    options.rotation = RecordingRotation::daily(QTimeZone(-(9 * 3600 + 30 * 60)));
    Recorder recorder(options);
    BacklogReader reader(dir.path(), Port, BacklogReader::endOfNewest(dir.path(), Port));
    // i starts 500 ms before midnight: the first file gets 50 records and is named after 09:29:59,
    // the second gets 100. i + 50 numbers the lines from 0, and i + 51 is the seq, 1 to 150.
    for (int i = -50; i < 100; ++i)
        recorder.append(T0 + i * 10, fullLine(i + 50));
    ASSERT_TRUE(recorder.close());
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.txt")}, QDir::Files);
    EXPECT_EQ(files, (QStringList{"nivrec-ttyUSB0-20261216T092959Z.txt",
                                  "nivrec-ttyUSB0-20261216T093000Z.txt"}));
    std::vector<Read> want;
    for (int i = -50; i < 100; ++i)
        want.push_back({static_cast<std::uint64_t>(i + 51), T0 + i * 10, fullLine(i + 50)});
    EXPECT_EQ(drain(reader), want);
}

// A folder recorded into before and after names carried the port, across the night the clocks
// went back: read in the order the records came, seq going on.
TEST_F(Backlog, ReadsOldAndNewNamesInTheOrderTheyWereRecorded) {
    appendRecords(QStringLiteral("nivrec-20261025-025000.txt"), 0, 2);
    appendRecords(QStringLiteral("nivrec-20261025-021000.txt"), 2, 4);
    appendRecords(QStringLiteral("nivrec-ttyUSB0-20261216T093000Z.txt"), 4, 6);
    // In plain byte order -2.txt comes before .txt, as '-' is less than '.', yet this file holds
    // the later records.
    appendRecords(QStringLiteral("nivrec-ttyUSB0-20261216T093000Z-2.txt"), 6, 8);
    BacklogReader reader(dir.path(), Port, {});
    EXPECT_EQ(drain(reader), expected(1, 0, 8));
}

// Two ports recording into one folder: each reader reads, numbers and sweeps its own port's
// recordings (and an earlier version's, which name none), never the other's.
struct PortCase {
    const char* name;
    const char* port;
    std::vector<int> records; // by their number, in reading order
};
void PrintTo(const PortCase& c, std::ostream* os) {
    *os << c.name;
}

class SharedFolder : public Backlog, public testing::WithParamInterface<PortCase> {
  protected:
    // ttyUSB0 owns records 2 to 4 and 7, ttyUSB1 owns 5, 6 and 8 to 10, and both read 0 and 1 from
    // the file that names no port.
    void SetUp() override {
        appendRecords(QStringLiteral("nivrec-20261216-092900.txt"), 0, 2); // names no port
        appendRecords(QStringLiteral("nivrec-ttyUSB0-20261216T093000Z.txt"), 2, 5);
        appendRecords(QStringLiteral("nivrec-ttyUSB1-20261216T093000Z.txt"), 5, 7);
        appendRecords(QStringLiteral("nivrec-ttyUSB0-20261216T093005Z.txt"), 7, 8);
        appendRecords(QStringLiteral("nivrec-ttyUSB1-20261216T093010Z.txt"), 8, 11);
    }
};

TEST_P(SharedFolder, EachPortReadsOnlyItsOwn) {
    const PortCase& own = GetParam();
    BacklogReader reader(dir.path(), QLatin1String(own.port), {});
    std::vector<Read> want;
    std::uint64_t seq = 0;
    // seq has no holes where the other port's records lie: for ttyUSB1, record 5 gets seq 3.
    for (const int n : own.records)
        want.push_back({++seq, T0 + n * 10, fullLine(n)});
    EXPECT_EQ(drain(reader), want);

    // Everything read, acknowledged: its own go, the other port's stay.
    EXPECT_EQ(
        BacklogReader::removeAcknowledged(dir.path(), QLatin1String(own.port), reader.position()),
        3);
    // The 3 removed are the file without a port and the port's own two, the one the position
    // stands in among them.
    const QStringList after = QDir(dir.path()).entryList({QStringLiteral("nivrec-*.txt")});
    ASSERT_EQ(after.size(), 2);
    const QString other = QLatin1String(own.port) == QLatin1String("ttyUSB0")
                              ? QStringLiteral("ttyUSB1")
                              : QStringLiteral("ttyUSB0");
    for (const QString& name : after)
        EXPECT_TRUE(name.contains(other)) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedFolder,
    testing::Values(PortCase{"First", "ttyUSB0", {0, 1, 2, 3, 4, 7}},
                    PortCase{"SecondByItsPath", "/dev/ttyUSB1", {0, 1, 5, 6, 8, 9, 10}}),
    [](const testing::TestParamInfo<PortCase>& p) { return std::string(p.param.name); });

} // namespace
