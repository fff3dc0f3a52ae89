// The station's numbering of its recordings for history requests, checked against the
// publisher's own reader: recordings written line by line as the recorder writes them (with
// lines that are no records among them), a real position file.

#include "publish/HistoryIndex.h"
#include "publish/BacklogReader.h"
#include "publish/Publisher.h"
#include "wire/RecordMessage.h"

#include "recording/RecordTime.h"

#include "QtPrint.h"
#include "RecordedLines.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using publishtest::fullLine;
using publishtest::recordedLine;
using publishtest::T0;

// A record as the publisher read it, and the position just after it.
struct Published {
    std::uint64_t seq;
    std::string payload;
    PublishPosition after;
};

// An answer taken apart: the first line parsed as the JSON header, the lines after it kept as raw
// text for comparison byte for byte.
struct Answer {
    QJsonObject header;
    std::vector<std::string> records;
    // A key that is missing or no number reads as -1, so a comparison with a real count fails
    // instead of passing on a zero.
    std::int64_t field(const char* name) const {
        return static_cast<std::int64_t>(header.value(QLatin1String(name)).toDouble(-1));
    }
    // The first and last seq of the range, both inclusive. A header without the key gives an empty
    // array and so nullopt, which is how the tests tell that nothing is gone.
    std::optional<std::pair<std::int64_t, std::int64_t>> gone() const {
        const QJsonArray a = header.value(QLatin1String("gone")).toArray();
        if (a.size() != 2) return std::nullopt;
        return std::make_pair(static_cast<std::int64_t>(a.at(0).toDouble()),
                              static_cast<std::int64_t>(a.at(1).toDouble()));
    }
};

class History : public testing::Test {
  protected:
    // Three recordings of 3000, 2500 and 1800 records (marks every 1024 fall in each), lines
    // that are no records in the first two, the last still being written (a part line).
    History() {
        writeFile(QStringLiteral("nivrec-lab-20261216T093000Z.txt"), 0, 3000, 700);
        writeFile(QStringLiteral("nivrec-lab-20261216T093100Z.txt"), 3000, 5500, 2000);
        writeFile(QStringLiteral("nivrec-lab-20261216T093200Z.txt"), 5500, 7300, -1);
        // The first 20 bytes of record 7300, without a line end: it must not be counted, so with
        // base 0 the newest seq stays 7300 (record 7299) until a test adds the rest.
        append(QStringLiteral("nivrec-lab-20261216T093200Z.txt"), recordedLine(7300).substr(0, 20));
    }

    QString folder() const { return dir.path(); }
    QString positionFile() const { return Publisher::positionFile(folder(), "lab"); }

    // Opening for append creates a missing file and extends one that is there, so this serves new
    // recordings and growing ones.
    void append(const QString& name, const std::string& bytes) {
        QFile f(QDir(folder()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(bytes.data(), static_cast<qint64>(bytes.size())),
                  static_cast<qint64>(bytes.size()));
    }
    // Records [first, end), with a line that is no record before record junkAt.
    void writeFile(const QString& name, int first, int end, int junkAt) {
        std::string bytes;
        for (int i = first; i < end; ++i) {
            if (i == junkAt) bytes += "a line the recorder never wrote\r\n";
            bytes += recordedLine(i);
        }
        append(name, bytes);
    }
    // Everything in the folder as a publisher numbering from start reads it.
    std::vector<Published> publishedFrom(const PublishPosition& start) {
        BacklogReader reader(folder(), QStringLiteral("lab"), start);
        std::vector<Published> out;
        BacklogReader::Record r;
        std::int64_t now = 0;
        // Three reads in a row without a record end the loop. The clock is a number moved on by a
        // whole scan interval before each read, so the reader may look at the folder again each
        // time and nothing here sleeps.
        for (int idle = 0; idle < 3;) {
            now += BacklogReader::ScanIntervalMs;
            if (reader.next(r, now)) {
                out.push_back(
                    {r.seq, recordPayload(r.seq, r.utcMs, r.fullLine), reader.position()});
                idle = 0;
            } else {
                ++idle;
            }
        }
        return out;
    }
    void savePosition(const PublishPosition& p) {
        QString error;
        ASSERT_TRUE(savePublishPosition(positionFile(), p, &error)) << error.toStdString();
    }
    // Publishing began before everything with seq base + 1 and has come to record k (0-based).
    void publishedUpTo(int k, std::uint64_t base) {
        PublishPosition start;
        start.seq = base;
        const std::vector<Published> all = publishedFrom(start);
        // at() throws if fewer than k + 1 records were read, so a wrong setup fails the test
        // rather than saving a false position. With k = 4000 and base 0 the saved position stands
        // after seq 4001.
        savePosition(all.at(static_cast<std::size_t>(k)).after);
    }
    // The payload of record i (0-based in reading order) numbered with base + 1 first.
    static std::string payloadOf(int i, std::int64_t base) {
        // Records lie 10 ms apart from T0. The base may be negative: payloadOf(5600, -5600) has
        // seq -5600 + 1 + 5600 = 1.
        return recordPayload(static_cast<std::uint64_t>(base + 1 + i), T0 + i * 10, fullLine(i));
    }

    // Refreshes the index before each request, so that files added, grown or removed since the
    // last one are seen. The checks are EXPECT because ASSERT needs a function returning void.
    Answer ask(HistoryIndex& index, const HistoryRequest& r, std::int64_t limit = MaxHistoryPage) {
        QString error;
        EXPECT_TRUE(index.refresh(&error)) << error.toStdString();
        std::string out;
        const std::int64_t n = index.answer(r, limit, out);
        Answer a;
        std::size_t at = out.find('\n');
        a.header = QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(0, at))).object();
        // A newline comes before each record and none after the last; a header alone gives no
        // records. A newline at the very end would add an empty record here and fail the count
        // check below.
        while (at != std::string::npos) {
            const std::size_t next = out.find('\n', at + 1);
            a.records.push_back(
                out.substr(at + 1, next == std::string::npos ? next : next - at - 1));
            at = next;
        }
        EXPECT_EQ(n, static_cast<std::int64_t>(a.records.size()));
        EXPECT_EQ(a.field("count"), n);
        return a;
    }
    static HistoryRequest from(std::int64_t seq, int max = 1000) {
        HistoryRequest r;
        r.from = seq;
        r.max = max;
        return r;
    }

    QTemporaryDir dir;
};

struct PagingCase;
void PrintTo(const PagingCase& c, std::ostream* os);

struct PagingCase {
    const char* name;
    int anchorRecord;   // the last acknowledged record, 0-based
    std::uint64_t base; // seq before the first record
    std::int64_t from;
    int max;
    // The last seq wanted, inclusive; without it the pages run to the newest.
    std::optional<std::int64_t> to;
};

// googletest finds this by argument-dependent lookup and prints the case by its name instead of
// dumping its bytes.
void PrintTo(const PagingCase& c, std::ostream* os) {
    *os << c.name;
}

class Paging : public History, public testing::WithParamInterface<PagingCase> {};

// Every seq once, in order, each line the payload its seq had on the records topic, and the
// pages within max and to.
TEST_P(Paging, PagesGiveEverySeqOnceInOrderAsPublished) {
    const PagingCase c = GetParam();
    publishedUpTo(c.anchorRecord, c.base);
    HistoryIndex index(folder(), QStringLiteral("lab"), positionFile());
    const std::int64_t total = 7300;
    const std::int64_t newest = static_cast<std::int64_t>(c.base) + total;
    const std::int64_t last = c.to ? std::min(*c.to, newest) : newest;

    std::vector<std::string> got;
    std::int64_t seq = c.from;
    // The bound keeps an index that never comes to an empty page from looping for ever. The cases
    // need far fewer: 7300 records by 1000 take eight pages and an empty ninth.
    for (int pages = 0; pages < 100; ++pages) {
        HistoryRequest r = from(seq, c.max);
        r.to = c.to;
        const Answer a = ask(index, r);
        ASSERT_EQ(a.field("newest"), newest);
        ASSERT_EQ(a.field("from"), seq);
        ASSERT_LE(a.field("count"), std::min(c.max, MaxHistoryPage));
        ASSERT_EQ(a.field("next"), seq + a.field("count"));
        got.insert(got.end(), a.records.begin(), a.records.end());
        seq = a.field("next");
        // Tested after the checks, so the empty page that ends the run has its header checked as
        // well.
        if (a.records.empty()) break;
    }
    // Holds for the empty range too: from 2000 to 1999 the first page is empty and seq stays 2000.
    EXPECT_EQ(seq, last + 1);
    std::vector<std::string> expected;
    // Turns a seq back into a record number: with base 90000, seq 95600 is record 95600 - 90000 -
    // 1 = 5599, the hundredth of the third file.
    for (std::int64_t s = c.from; s <= last; ++s)
        expected.push_back(
            payloadOf(static_cast<int>(s - c.base - 1), static_cast<std::int64_t>(c.base)));
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "at seq " << c.from + static_cast<std::int64_t>(i);
}

// Record 1023 has seq 1024, so that anchor lies on a mark and from 1025 starts just past it. The
// range 2000 to 3100 is 1101 records, one page of 1000 and one of 101, and crosses into the second
// file after seq 3000.
INSTANTIATE_TEST_SUITE_P(
    , Paging,
    testing::Values(PagingCase{"AnchorInTheMiddleFileFromTheFirst", 4000, 0, 1, 1000, std::nullopt},
                    PagingCase{"AnchorInTheFirstFileOnAMarkFromAMark", 1023, 0, 1025, 5000,
                               std::nullopt},
                    PagingCase{"AnchorAtTheNewestRecordFromInsideTheSecondFile", 7299, 0, 3333, 777,
                               std::nullopt},
                    PagingCase{"SeqGoingOnFromEarlierFoldersFromTheLastFile", 10, 90000, 95600,
                               1000, std::nullopt},
                    PagingCase{"MaxAboveWhatAPageHoldsIsCut", 100, 0, 1, 9000, std::nullopt},
                    PagingCase{"ToStopsAcrossAFile", 5000, 0, 2000, 1000, 3100},
                    PagingCase{"ToBeforeFromGivesNothing", 5000, 0, 2000, 1000, 1999}),
    [](const testing::TestParamInfo<PagingCase>& p) { return std::string(p.param.name); });

TEST_F(History, AfterTheNewestNothingYetThenWhatWasAddedAndFilesCountedOnwards) {
    publishedUpTo(7299, 0);
    // One index for both requests: the second has to notice that a file it already counted has
    // grown.
    HistoryIndex index(folder(), QStringLiteral("lab"), positionFile());
    Answer a = ask(index, from(7301));
    EXPECT_EQ(a.field("count"), 0);
    EXPECT_EQ(a.field("next"), 7301);
    EXPECT_EQ(a.field("newest"), 7300);

    // The part line is finished, more follow, then a new file.
    append(QStringLiteral("nivrec-lab-20261216T093200Z.txt"), recordedLine(7300).substr(20));
    // Appended to the same recording as records 7301 to 7399; with the finished 7300 and the 100
    // of the new file that makes the 200 expected below.
    writeFile(QStringLiteral("nivrec-lab-20261216T093200Z.txt"), 7301, 7400, -1);
    writeFile(QStringLiteral("nivrec-lab-20261216T093300Z.txt"), 7400, 7500, -1);
    a = ask(index, from(7301));
    EXPECT_EQ(a.field("newest"), 7500);
    ASSERT_EQ(a.records.size(), 200u);
    EXPECT_EQ(a.records.front(), payloadOf(7300, 0));
    EXPECT_EQ(a.records.back(), payloadOf(7499, 0));
}

// The position is in the first file, after record 10, so the numbers must be counted on through
// all three: the newest file begins with record 5500, seq 5501.
TEST_F(History, StartRecordingIsTheNewestFilesFirstRecord) {
    publishedUpTo(10, 0);
    HistoryIndex index(folder(), QStringLiteral("lab"), positionFile());
    HistoryRequest r;
    r.start = HistoryRequest::Start::Recording;
    r.max = 3;
    const Answer a = ask(index, r);
    EXPECT_EQ(a.field("from"), 5501);
    EXPECT_FALSE(a.gone());
    ASSERT_EQ(a.records.size(), 3u);
    EXPECT_EQ(a.records.front(), payloadOf(5500, 0));
}

TEST_F(History, StartRecordingBeforePublishingBeganIsGoneUpToSeqOne) {
    publishedUpTo(5599, 0); // published from seq 1 on, then numbered anew from the position
    PublishPosition p = publishedFrom({}).at(5599).after;
    // Record 5600 now gets seq 1, so the file's first, record 5500, would have 5500 - 5600 + 1 =
    // -99. The range -99 to 0 covers those 100 records, and the answer starts at 1.
    p.seq = 0; // publishing began here: the 100 records before it in the newest file have none
    savePosition(p);
    HistoryIndex index(folder(), QStringLiteral("lab"), positionFile());
    HistoryRequest r;
    r.start = HistoryRequest::Start::Recording;
    const Answer a = ask(index, r);
    ASSERT_TRUE(a.gone());
    EXPECT_EQ(*a.gone(), std::make_pair(std::int64_t{-99}, std::int64_t{0}));
    EXPECT_EQ(a.field("from"), 1);
    ASSERT_FALSE(a.records.empty());
    EXPECT_EQ(a.records.front(), payloadOf(5600, -5600));
}

struct SinceCase {
    const char* name;
    std::int64_t sinceMs;
    std::int64_t seq; // the first record's seq it resolves to
};

void PrintTo(const SinceCase& c, std::ostream* os) {
    *os << c.name;
}

class Since : public History, public testing::WithParamInterface<SinceCase> {};

TEST_P(Since, ResolvesToTheFirstRecordAtOrAfterTheTime) {
    publishedUpTo(100, 0);
    HistoryIndex index(folder(), QStringLiteral("lab"), positionFile());
    HistoryRequest r;
    r.start = HistoryRequest::Start::Since;
    r.sinceMs = GetParam().sinceMs;
    r.max = 1;
    const Answer a = ask(index, r);
    EXPECT_EQ(a.field("from"), GetParam().seq);
    // 7301 stands for no record yet: the header still names it as the place to go on from, and no
    // line follows.
    if (GetParam().seq <= 7300) {
        ASSERT_EQ(a.records.size(), 1u);
        EXPECT_EQ(a.records.front(), payloadOf(static_cast<int>(GetParam().seq - 1), 0));
    } else {
        EXPECT_TRUE(a.records.empty());
    }
}

// Record i is at T0 + 10i with seq i + 1. T0 + 20480 is record 2048 itself, seq 2049; five
// milliseconds later the next is record 2049, seq 2050. T0 + 29991 falls after the first file's
// last record, so the answer comes from the second file, seq 3001.
INSTANTIATE_TEST_SUITE_P(
    , Since,
    testing::Values(SinceCase{"BeforeEverything", T0 - 60000, 1},
                    SinceCase{"ExactlyARecordsTime", T0 + 2048 * 10, 2049},
                    SinceCase{"BetweenTwoRecords", T0 + 2048 * 10 + 5, 2050},
                    SinceCase{"AfterTheLastRecordOfAFileBeforeTheNext", T0 + 2999 * 10 + 1, 3001},
                    SinceCase{"InTheLastFile", T0 + 7000 * 10, 7001},
                    SinceCase{"AfterEverything", T0 + 8000 * 10, 7301}),
    [](const testing::TestParamInfo<SinceCase>& p) { return std::string(p.param.name); });

TEST_F(History, RotatedAwayRecordsAreGoneUpToTheFirstStillThere) {
    publishedUpTo(6000, 0);
    HistoryIndex index(folder(), QStringLiteral("lab"), positionFile());
    ask(index, from(1)); // counted while all were there
    ASSERT_TRUE(
        QFile::remove(QDir(folder()).filePath(QStringLiteral("nivrec-lab-20261216T093000Z.txt"))));
    // The gone range starts at the seq asked for, 5, and not at 1; the answer then moves on to
    // 3001, the first of the second file.
    const Answer a = ask(index, from(5, 10));
    ASSERT_TRUE(a.gone());
    EXPECT_EQ(*a.gone(), std::make_pair(std::int64_t{5}, std::int64_t{3000}));
    EXPECT_EQ(a.field("from"), 3001);
    ASSERT_EQ(a.records.size(), 10u);
    EXPECT_EQ(a.records.front(), payloadOf(3000, 0));
    EXPECT_FALSE(ask(index, from(3001, 1)).gone());
}

TEST_F(History, ASpoolWhoseAcknowledgedFilesWentHasOnlyTheNewestLeft) {
    // Acknowledged to the end of the second file, which went with the first.
    publishedUpTo(5499, 0);
    ASSERT_TRUE(
        QFile::remove(QDir(folder()).filePath(QStringLiteral("nivrec-lab-20261216T093000Z.txt"))));
    ASSERT_TRUE(
        QFile::remove(QDir(folder()).filePath(QStringLiteral("nivrec-lab-20261216T093100Z.txt"))));
    // Made after the removal, so the position is all that tells it the missing records were
    // numbered: acknowledged through seq 5500, the file left starts at 5501.
    HistoryIndex index(folder(), QStringLiteral("lab"), positionFile());
    const Answer a = ask(index, from(1, 2));
    ASSERT_TRUE(a.gone());
    EXPECT_EQ(*a.gone(), std::make_pair(std::int64_t{1}, std::int64_t{5500}));
    ASSERT_EQ(a.records.size(), 2u);
    EXPECT_EQ(a.records.front(), payloadOf(5500, 0));
    EXPECT_EQ(a.field("newest"), 7300);
}

TEST_F(History, AFileMadeAnewUnderItsNameIsCountedAgain) {
    publishedUpTo(7299, 0);
    HistoryIndex index(folder(), QStringLiteral("lab"), positionFile());
    EXPECT_EQ(ask(index, from(1, 0)).field("newest"), 7300);
    const QString newest =
        QDir(folder()).filePath(QStringLiteral("nivrec-lab-20261216T093200Z.txt"));
    ASSERT_TRUE(QFile::remove(newest));
    // The same name now holds 100 records where it held 1800 and a part line, so what the index
    // counted before no longer applies.
    writeFile(QStringLiteral("nivrec-lab-20261216T093200Z.txt"), 5500, 5600, -1);
    // The position is past its end now: it counts as its end.
    EXPECT_EQ(ask(index, from(1, 0)).field("newest"), 7300);
    // Its records end at the position's seq.
    const Answer a = ask(index, from(7201, 200));
    // Ending at 7300, the 100 records have seqs 7201 to 7300, hence the base of 1700: 1700 + 1 +
    // 5500 = 7201.
    ASSERT_EQ(a.records.size(), 100u);
    EXPECT_EQ(a.records.front(), payloadOf(5500, 7200 - 5500));
}

TEST_F(History, WithoutAPositionEveryRequestIsAnError) {
    // The fixture writes recordings but no position file. ask() is not used, as it expects refresh
    // to succeed.
    HistoryIndex index(folder(), QStringLiteral("lab"), positionFile());
    QString error;
    EXPECT_FALSE(index.refresh(&error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
