// The recorder's files over a run: rotation by time and size, ports in their names.

#include "recording/Recorder.h"
#include "recording/RecordingNames.h"
#include "recording/Recovery.h"

#include "RecordingSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

using namespace recordingtest;

namespace {

// In milliseconds, the unit of the record times here.
constexpr qint64 Hour = 3600 * 1000;

// A zone whose midnight falls at T0 + secondsAfterT0 (less than a day).
QTimeZone midnightAt(int secondsAfterT0) {
    // T0 lies at 09:30 UTC, so this offset makes local time at T0 + secondsAfterT0 exactly 00:00.
    // For 40 it is -(34200 + 40) = -34240 s, a zone 9 h 30 min 40 s behind UTC.
    int offset = -(9 * 3600 + 30 * 60 + secondsAfterT0);
    // Beyond 2.5 hours after T0 the offset would pass -12 h. A day more gives the same midnight on
    // another date and keeps the offset within 12 hours of UTC, a range QTimeZone accepts.
    if (offset < -12 * 3600) offset += 24 * 3600;
    return QTimeZone(offset);
}

struct Recording {
    QString name;
    std::string bytes;
    std::vector<std::string> lines; // each with its CR LF
};

// Every recording of folder, in the order every reader reads them.
std::vector<Recording> recordingsIn(const QString& folder) {
    // The key is read once per file, before the sort, so that the comparison does not open files.
    struct Keyed {
        std::int64_t key;
        QString name;
    };
    std::vector<Keyed> keyed;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({"nivrec-*.txt"}, QDir::Files)) {
        Keyed k{0, name};
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A file
        // without a key is reported and still listed.
        EXPECT_TRUE(recordingOrderKey(dir.filePath(name), &k.key)) << name.toStdString();
        keyed.push_back(k);
    }
    // Sorting with the recorder's own comparison, not by plain file name, matters once ports are
    // in the names: a later recording can have the name that sorts first.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return recordedBefore(a.key, a.name, b.key, b.name);
    });
    std::vector<Recording> out;
    for (const Keyed& k : keyed) {
        Recording r{k.name, fileBytes(dir.filePath(k.name)), {}};
        for (std::size_t at = 0; at < r.bytes.size();) {
            const std::size_t end = r.bytes.find('\n', at);
            r.lines.push_back(r.bytes.substr(at, end - at + 1));
            at = end + 1;
        }
        out.push_back(std::move(r));
    }
    return out;
}

// The time is the fixed-length start of the line. A line without a readable time gives -1, which
// no record of these tests has.
qint64 timeOfLine(const std::string& line) {
    return parseRecordTime(std::string_view(line).substr(0, RecordTimeLength)).value_or(-1);
}

class RotationTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }
    // SetUp does not create this folder. The tests that resume a file make it themselves, and the
    // others leave it to the recorder.
    QString folder() const { return QDir(root.path()).filePath("recordings"); }
    RecorderOptions options(const RecordingRotation& rotation,
                            const QString& port = "/dev/ttyUSB0") const {
        RecorderOptions o;
        o.folder = folder();
        o.port = port;
        o.rotation = rotation;
        // An hour, far longer than a test runs, so no retry falls due in the middle of one.
        o.retryIntervalMs = 3600000;
        return o;
    }

    // Deleted with the fixture, after the test body and its Recorder are gone.
    QTemporaryDir root;
};

struct FullSpeedCase {
    const char* name;
    RecordingRotation rotation;
    int count;
    qint64 spacingMs; // between the records' arrival times
    int files;
};

// googletest finds this by its name and signature, and shows the case's name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const FullSpeedCase& c, std::ostream* os) {
    *os << c.name;
}

class RotationAtFullSpeed : public RotationTest,
                            public testing::WithParamInterface<FullSpeedCase> {};

// Appended as fast as a loop can, while the writer writes: every record lands in exactly one
// file, in order, and each file holds what its rotation gives it.
TEST_P(RotationAtFullSpeed, PutsEveryRecordInExactlyOneFileInOrder) {
    const FullSpeedCase& c = GetParam();
    std::string expected;
    {
        // The inner scope ends the recorder before the files are read, so what is checked below is
        // what a finished run leaves on disk.
        Recorder r(options(c.rotation));
        for (int i = 0; i < c.count; ++i) {
            const qint64 t = T0 + i * c.spacingMs;
            r.append(t, fullLine(i));
            // The expected text is put together here, apart from the recorder: time, tab, text, CR
            // LF.
            expected += recordTimeText(t) + "\t" + fullLine(i) + "\r\n";
        }
        ASSERT_TRUE(r.close());
    }
    const std::vector<Recording> files = recordingsIn(folder());
    std::string all;
    for (const Recording& f : files)
        all += f.bytes;
    // EXPECT_EQ would print both strings on a failure, and they are megabytes long.
    EXPECT_TRUE(all == expected) << "the files do not hold the records once each, in order";
    ASSERT_EQ(files.size(), static_cast<std::size_t>(c.files));
    // A closed recording leaves no lock behind. A leftover one would mark the file as belonging to
    // a run that died.
    EXPECT_EQ(QDir(folder()).entryList({"*.lock"}), QStringList());

    for (std::size_t n = 0; n < files.size(); ++n) {
        const Recording& f = files[n];
        SCOPED_TRACE(f.name.toStdString());
        ASSERT_FALSE(f.lines.empty());
        const qint64 first = timeOfLine(f.lines.front());
        const std::optional<RecordingName> name = parseRecordingFileName(f.name);
        ASSERT_TRUE(name);
        EXPECT_EQ(name->port, "ttyUSB0");
        // File names hold whole seconds, so the milliseconds are cut off. In the hourly case the
        // first record after 10:00 is number 16667, at 16667 * 108 = 1800036 ms after T0, or
        // 10:00:00.036, and its file is named for 10:00:00.
        EXPECT_EQ(name->utcMs, first / 1000 * 1000);
        const Recording* next = n + 1 < files.size() ? &files[n + 1] : nullptr;
        if (c.rotation.kind() == RecordingRotation::Kind::Size) {
            const auto limit = static_cast<std::size_t>(c.rotation.sizeLimit());
            EXPECT_LE(f.bytes.size(), limit);
            if (next) {
                // The next file's first record would not have fitted, so the file was not ended
                // too early.
                EXPECT_GT(f.bytes.size() + next->lines.front().size(), limit);
            }
        } else {
            // The end belongs to the next file: the last record must lie before it, and the next
            // file's first record at or after it. In the Never case there is one file, so next is
            // null and just the first check runs.
            const qint64 end = c.rotation.endOf(first);
            EXPECT_LT(timeOfLine(f.lines.back()), end);
            if (next) {
                EXPECT_GE(timeOfLine(next->lines.front()), end);
            }
        }
    }
}

// Hourly: 100000 records 108 ms apart span 10800000 ms, which is three hours, so files begin at
// 09:30, 10:00, 11:00 and 12:00. BySize: 6.7 MB at no more than 1 MB a file needs seven. Never
// covers the same three hours as Hourly in one file. The case names become part of the test names,
// so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, RotationAtFullSpeed,
    testing::Values(
        // 100 s of records, midnight 40 s in.
        FullSpeedCase{"DailyAtAnInjectedMidnight", RecordingRotation::daily(midnightAt(40)), 100000,
                      1, 2},
        // 09:30 to 12:30: three hours begin.
        FullSpeedCase{"Hourly", RecordingRotation::hourly(QTimeZone::utc()), 100000, 108, 4},
        // 6.7 MB of records.
        FullSpeedCase{"BySize", RecordingRotation::bySize(1000000), 100000, 1, 7},
        FullSpeedCase{"Never", RecordingRotation::never(), 100000, 108, 1}),
    [](const testing::TestParamInfo<FullSpeedCase>& p) { return std::string(p.param.name); });

TEST_F(RotationTest, ARecordAtMidnightExactlyBeginsTheNewFile) {
    Recorder r(options(RecordingRotation::daily(midnightAt(5))));
    // The last millisecond of the old day. The next record, 1 ms later, is the first of the new
    // one.
    r.append(T0 + 4999, fullLine(0));
    r.append(T0 + 5000, fullLine(1));
    ASSERT_TRUE(r.close());
    const std::vector<Recording> files = recordingsIn(folder());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, recordingFileName(T0 + 4999, "ttyUSB0"));
    EXPECT_EQ(files[1].name, recordingFileName(T0 + 5000, "ttyUSB0"));
    EXPECT_EQ(files[1].lines.size(), 1u);
}

TEST_F(RotationTest, ARecordLongerThanTheSizeHasAFileOfItsOwn) {
    // Each record is longer than 100 bytes by its text alone, so it can't fit even an empty file.
    // It must be written whole, and exactly three files means that no empty one was left in front
    // of it.
    Recorder r(options(RecordingRotation::bySize(100)));
    for (int i = 0; i < 3; ++i)
        r.append(timeOf(i), std::string(150, 'a' + i));
    ASSERT_TRUE(r.close());
    const std::vector<Recording> files = recordingsIn(folder());
    ASSERT_EQ(files.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(files[static_cast<std::size_t>(i)].bytes,
                  recordTimeText(timeOf(i)) + "\t" + std::string(150, 'a' + i) + "\r\n");
}

TEST_F(RotationTest, ANewRotationEndsTheOpenFileWhereItWouldHaveEnded) {
    Recorder r(options(RecordingRotation::never()));
    r.append(T0, fullLine(0));
    // The flush puts the first record into a file under the old rotation, so the change below
    // meets a file that is already open.
    ASSERT_TRUE(r.flush());
    r.setRotation(RecordingRotation::daily(midnightAt(5)));
    EXPECT_EQ(r.rotation(), RecordingRotation::daily(midnightAt(5)));
    // The open file began at T0, so under the new rotation it ends at the midnight T0 + 5000. The
    // record at T0 + 1000 still goes into it, and the one at T0 + 6000 begins the second file.
    r.append(T0 + 1000, fullLine(1));
    r.append(T0 + 6000, fullLine(2));
    ASSERT_TRUE(r.close());
    const std::vector<Recording> files = recordingsIn(folder());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].lines.size(), 2u);
    EXPECT_EQ(files[1].name, recordingFileName(T0 + 6000, "ttyUSB0"));
}

TEST_F(RotationTest, APortChangeStartsAFileNamedByTheNewPort) {
    Recorder r(options(RecordingRotation::never(), "/dev/ttyUSB0"));
    EXPECT_EQ(r.port(), "/dev/ttyUSB0");
    r.append(timeOf(0), fullLine(0));
    // There is no flush before this, so the change must keep its place among the appended records:
    // the one before it belongs to the old port, the one after it to the new port.
    r.setPort("/dev/pts/7");
    r.append(timeOf(1), fullLine(1));
    ASSERT_TRUE(r.close());
    // Sorted by name, not by time, so the later recording, of pts7, comes first. The port's name
    // in a file loses "/dev/" and the slash within it.
    const QStringList names = QDir(folder()).entryList({"nivrec-*.txt"}, QDir::Files, QDir::Name);
    EXPECT_EQ(names, (QStringList{recordingFileName(timeOf(1), "pts7"),
                                  recordingFileName(timeOf(0), "ttyUSB0")}));
    EXPECT_EQ(fileBytes(QDir(folder()).filePath(names[0])), recorded(1, 2));
    EXPECT_EQ(fileBytes(QDir(folder()).filePath(names[1])), recorded(0, 1));
}

// A run that died yesterday is continued: its file takes this run's records up to the first
// midnight after they began, then a new day's file begins.
TEST_F(RotationTest, AResumedFileGoesOnUntilTheNextMidnightAfterTheRestart) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    const qint64 yesterday = T0 - 24 * Hour;
    const QString dead = QDir(folder()).filePath(recordingFileName(yesterday, "ttyUSB0"));
    writeBytes(dead, recordTimeText(yesterday) + "\t" + fullLine(0) + "\r\n");
    // The lock of a run that is gone is what makes the file one to recover.
    leaveStaleLock(dead);
    // Midnight is at T0 + 60000. Counted from its own first record, the dead file would have ended
    // at yesterday + 60000, long past, and the record at T0 would begin a new file. The end has to
    // be counted from this run's first record instead.
    Recorder r(options(RecordingRotation::daily(midnightAt(60))));
    ASSERT_TRUE(r.resume(findRecoverable(folder(), "/dev/ttyUSB0")));
    r.append(T0, fullLine(1));
    r.append(T0 + 59999, fullLine(2));
    r.append(T0 + 60000, fullLine(3));
    ASSERT_TRUE(r.close());
    EXPECT_EQ(fileBytes(dead), recordTimeText(yesterday) + "\t" + fullLine(0) + "\r\n" +
                                   recordTimeText(T0) + "\t" + fullLine(1) + "\r\n" +
                                   recordTimeText(T0 + 59999) + "\t" + fullLine(2) + "\r\n");
    EXPECT_EQ(fileBytes(QDir(folder()).filePath(recordingFileName(T0 + 60000, "ttyUSB0"))),
              recordTimeText(T0 + 60000) + "\t" + fullLine(3) + "\r\n");
}

// A file resumed before the port was known goes on when the port comes.
TEST_F(RotationTest, APortSetAfterResumingKeepsTheResumedFile) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    // A name without a port, as a run that did not know its port leaves it.
    const QString dead = QDir(folder()).filePath("nivrec-20261216-093000.txt");
    writeBytes(dead, recorded(0, 1));
    leaveStaleLock(dead);
    Recorder r(options(RecordingRotation::never(), QString()));
    ASSERT_TRUE(r.resume(findRecoverable(folder())));
    // Going from no port to a known one must not start a new file, unlike the change between two
    // ports tested above.
    r.setPort("/dev/ttyUSB0");
    r.append(timeOf(1), fullLine(1));
    ASSERT_TRUE(r.close());
    EXPECT_EQ(fileBytes(dead), recorded(0, 2));
    EXPECT_EQ(QDir(folder()).entryList({"nivrec-*.txt"}),
              QStringList{"nivrec-20261216-093000.txt"});
}

} // namespace
