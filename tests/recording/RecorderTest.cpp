/*
 * Runs a Recorder against real files in a temporary folder and compares the bytes, lock files,
 * status and signals it leaves behind. Tests hand over records with append and then call flush,
 * close or waitIdle before looking, because a writer thread does the writing. RecorderTest
 * supplies the folder and options, and derived fixtures add taken names, a limit on file size, a
 * folder that disappears and a simulated amount of free space. What recurs in the failure cases is
 * that records accepted during a pause are still written, once and in order, when it ends.
 */
#include "recording/Recorder.h"
#include "recording/RecordingNames.h"

#include "RecordingSupport.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <vector>

using namespace recordingtest;

namespace {

using State = RecordingStatus::State;

// A recorder's status changes as its writer thread reports them.
class StatusLog {
  public:
    // The direct connection runs the lambda on the thread that emits the signal, so changes are
    // noted without an event loop in the test. That thread is not the test's own, hence the mutex.
    explicit StatusLog(Recorder& recorder) {
        QObject::connect(
            &recorder, &Recorder::statusChanged, &m_context,
            [this](const RecordingStatus& s) {
                const std::lock_guard<std::mutex> guard(m_mutex);
                m_states.push_back(s.state);
            },
            Qt::DirectConnection);
    }
    // Returns a copy made under the lock, so that a test can compare it while the writer may still
    // be adding states.
    std::vector<State> states() const {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_states;
    }

  private:
    QObject m_context;
    mutable std::mutex m_mutex;
    std::vector<State> m_states;
};

class RecorderTest : public testing::Test {
  protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(root.isValid()); }
    QString at(const QString& relative) const { return QDir(root.path()).filePath(relative); }
    // Where records from T0 go first, in the folder "recordings".
    QString firstFile(int copy = 1) const {
        // The empty port leaves the port out of the name, and copy 1 has no suffix; copy 2 ends in
        // "-2.txt".
        return at("recordings/" + recordingFileName(T0, {}, copy));
    }
    // The default retry interval is an hour, so within a test a paused recorder is retried by
    // flush and not by its own timer. Tests of the timer pass a short interval.
    RecorderOptions options(int retryMs = 3600000) const {
        RecorderOptions o;
        o.folder = at("recordings");
        o.retryIntervalMs = retryMs;
        return o;
    }
    // Takes a half-open range: first 0 and end 3 append records 0, 1 and 2. Adjoining calls such
    // as (0, 3) and (3, 6) therefore neither repeat nor skip a record.
    static void appendRecords(Recorder& r, int first, int end) {
        for (int i = first; i < end; ++i)
            r.append(timeOf(i), fullLine(i));
    }

    // Belongs to the fixture, so the folder outlives the recorders, which are local to the test
    // bodies.
    QTemporaryDir root;
};

TEST_F(RecorderTest, WritesEachRecordAsItsTimeATabItsFullLineAndCrLf) {
    Recorder r(options());
    EXPECT_EQ(r.status().state, State::Off);
    r.append(1797413400123, "06/10/31/07, 1234.567, 12.3456, 45.3015");
    ASSERT_TRUE(r.flush());
    // The file name drops the milliseconds, while the record's own time keeps its .123.
    const QString file = at("recordings/" + recordingFileName(1797413400123));
    EXPECT_EQ(fileBytes(file),
              "2026-12-16T09:30:00.123Z\t06/10/31/07, 1234.567, 12.3456, 45.3015\r\n");
    EXPECT_EQ(r.status().state, State::Recording);
    EXPECT_EQ(r.status().file, file);
    EXPECT_TRUE(QFileInfo::exists(file + ".lock"));
}

TEST_F(RecorderTest, FilesAreNamedByThePortAndTheFirstRecordsUtcTime) {
    RecorderOptions o = options();
    o.port = "/dev/pts/3";
    Recorder r(o);
    r.append(1797413400123, fullLine(0));
    ASSERT_TRUE(r.flush());
    const QString file = at("recordings/nivrec-pts3-20261216T093000Z.txt");
    EXPECT_EQ(r.status().file, file);
    EXPECT_TRUE(QFileInfo::exists(file + ".lock"));
}

TEST_F(RecorderTest, ControlBytesBecomeTheSubstituteSoARecordStaysOneLine) {
    Recorder r(options());
    // The length of 11 keeps the zero byte inside the string. CR, LF, tab, NUL and 0x7f each
    // become one '?', while 0x80 and 0xff pass unchanged. The tab in the expected text is the
    // separator after the time.
    r.append(T0, std::string("a\r\nb\tc\0d\x7f\x80\xff", 11));
    ASSERT_TRUE(r.flush());
    EXPECT_EQ(fileBytes(firstFile()), recordTimeText(T0) + "\ta??b?c?d?\x80\xff\r\n");
}

TEST_F(RecorderTest, ALineLongerThanTheStoreTakesIsNotRecorded) {
    Recorder r(options());
    // One byte over the longest line that is taken, 65535. Dropping it is not a failure: flush
    // still returns true, and the file begins with record 1.
    r.append(timeOf(0), std::string(65536, 'x'));
    appendRecords(r, 1, 2);
    ASSERT_TRUE(r.flush());
    EXPECT_EQ(fileBytes(at("recordings/" + recordingFileName(timeOf(1)))), recorded(1, 2));
}

TEST_F(RecorderTest, TheDefaultFolderIsTheUsersDataFolder) {
    // The environment belongs to the whole process, so the old value is put back for later tests.
    // The checks in between are EXPECT and not ASSERT, since a fatal one would return before that.
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", at("data").toLocal8Bit());
    EXPECT_EQ(Recorder::defaultFolder(), at("data/nivrec/recordings"));
    {
        // Made without options, so it must take its folder from the environment set above. The
        // block ends its life before the variable changes back.
        Recorder r;
        EXPECT_EQ(r.folder(), at("data/nivrec/recordings"));
        appendRecords(r, 0, 1);
        EXPECT_TRUE(r.close());
    }
    qputenv("XDG_DATA_HOME", old);
    EXPECT_EQ(fileBytes(at("data/nivrec/recordings/" + recordingFileName(T0))), recorded(0, 1));
}

struct CollisionCase {
    const char* name;
    std::vector<int> taken; // copies whose file exists; negative: only the lock exists
    int copy;               // the copy the recorder takes
};

void PrintTo(const CollisionCase& c, std::ostream* os) {
    *os << c.name;
}

class NameCollision : public RecorderTest, public testing::WithParamInterface<CollisionCase> {};

TEST_P(NameCollision, TakesTheNextFreeCopy) {
    const CollisionCase& c = GetParam();
    ASSERT_TRUE(QDir().mkpath(at("recordings")));
    // The sign picks what to create: 2 makes the second copy's recording, -1 makes just the lock
    // of the first copy. Either one is enough to make that name taken.
    for (const int copy : c.taken)
        writeBytes(copy > 0 ? firstFile(copy) : firstFile(-copy) + ".lock", "someone's\n");
    Recorder r(options());
    appendRecords(r, 0, 3);
    ASSERT_TRUE(r.flush());
    EXPECT_EQ(r.status().file, firstFile(c.copy));
    EXPECT_EQ(fileBytes(firstFile(c.copy)), recorded(0, 3));
    for (const int copy : c.taken)
        if (copy > 0) {
            // A file that was there before must be neither appended to nor truncated.
            EXPECT_EQ(fileBytes(firstFile(copy)), "someone's\n");
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameCollision,
    testing::Values(CollisionCase{"AFreeNameHasNoSuffix", {}, 1},
                    CollisionCase{"ATakenNameGetsTwo", {1}, 2},
                    CollisionCase{"TwoTakenNamesGetThree", {1, 2}, 3},
                    CollisionCase{"AGapIsFilled", {1, 3}, 2},
                    CollisionCase{"ALockWithoutItsFileStillTakesTheName", {-1}, 2}),
    [](const testing::TestParamInfo<CollisionCase>& p) { return std::string(p.param.name); });

TEST_F(RecorderTest, TwoRecordersInOneFolderKeepTheirOwnFiles) {
    Recorder a(options()), b(options());
    std::string onlyA, onlyB;
    // Appending by turns gives both writers work at the same time. The letter before each line
    // shows whose it is, so a record in the wrong file would break the comparisons below.
    for (int i = 0; i < 50; ++i) {
        a.append(timeOf(i), "A" + fullLine(i));
        b.append(timeOf(i), "B" + fullLine(i));
        onlyA += recordTimeText(timeOf(i)) + "\tA" + fullLine(i) + "\r\n";
        onlyB += recordTimeText(timeOf(i)) + "\tB" + fullLine(i) + "\r\n";
    }
    ASSERT_TRUE(a.flush());
    ASSERT_TRUE(b.flush());
    // Both start in the same second: whichever comes second takes the second copy.
    const QString fileA = a.status().file, fileB = b.status().file;
    EXPECT_TRUE(fileA == firstFile(1) || fileA == firstFile(2)) << fileA.toStdString();
    EXPECT_TRUE(fileB == firstFile(1) || fileB == firstFile(2)) << fileB.toStdString();
    EXPECT_NE(fileA, fileB);
    EXPECT_EQ(fileBytes(fileA), onlyA);
    EXPECT_EQ(fileBytes(fileB), onlyB);
}

TEST_F(RecorderTest, RotateStartsANewFileAndTheOldOneStays) {
    Recorder r(options());
    appendRecords(r, 0, 3);
    // There is no flush before this call, so records 0 to 2 may still be waiting to be written.
    // They must go to the old file all the same: rotation keeps its place among the appended
    // records.
    r.rotate();
    appendRecords(r, 3, 6);
    ASSERT_TRUE(r.flush());
    // Records 0 and 3 arrive within the same second: the second file is the second copy.
    EXPECT_EQ(fileBytes(firstFile(1)), recorded(0, 3));
    EXPECT_FALSE(QFileInfo::exists(firstFile(1) + ".lock"));
    EXPECT_EQ(fileBytes(firstFile(2)), recorded(3, 6));
    EXPECT_TRUE(QFileInfo::exists(firstFile(2) + ".lock"));
    EXPECT_EQ(r.status().file, firstFile(2));
}

TEST_F(RecorderTest, CloseWritesEverythingRemovesTheLockAndReportsOff) {
    Recorder r(options());
    StatusLog log(r);
    appendRecords(r, 0, 10);
    ASSERT_TRUE(r.flush());
    EXPECT_TRUE(QFileInfo::exists(firstFile() + ".lock"));
    appendRecords(r, 10, 20);
    EXPECT_TRUE(r.close());
    EXPECT_EQ(fileBytes(firstFile()), recorded(0, 20));
    EXPECT_FALSE(QFileInfo::exists(firstFile() + ".lock"));
    // A default status means off, with no file, reason or warning left over from the recording.
    EXPECT_EQ(r.status(), RecordingStatus{});
    // Two flushes and twenty records give a single Recording entry: the signal marks a change of
    // status, not each write.
    EXPECT_EQ(log.states(), (std::vector<State>{State::Recording, State::Off}));
    EXPECT_TRUE(r.close()); // nothing open: nothing to do
}

TEST_F(RecorderTest, TheDestructorClosesLikeClose) {
    {
        Recorder r(options());
        appendRecords(r, 0, 10);
    }
    EXPECT_EQ(fileBytes(firstFile()), recorded(0, 10));
    EXPECT_FALSE(QFileInfo::exists(firstFile() + ".lock"));
}

TEST_F(RecorderTest, SwitchedOffItClosesTheFileAndDropsRecords) {
    Recorder r(options());
    appendRecords(r, 0, 2);
    // Records 0 and 1 were accepted before this and are still written, though nothing has flushed
    // them. Records 2 and 3 come while recording is off and are lost for good, so they do not turn
    // up in the next file either.
    r.setEnabled(false);
    EXPECT_FALSE(r.isEnabled());
    appendRecords(r, 2, 4);
    ASSERT_TRUE(r.flush());
    EXPECT_EQ(fileBytes(firstFile()), recorded(0, 2));
    EXPECT_FALSE(QFileInfo::exists(firstFile() + ".lock"));
    EXPECT_EQ(r.status().state, State::Off);

    r.setEnabled(true);
    appendRecords(r, 4, 5);
    ASSERT_TRUE(r.flush());
    // Record 4 falls in the same second as record 0, whose file still exists, so the new file
    // becomes the second copy.
    EXPECT_EQ(fileBytes(firstFile(2)), recorded(4, 5));
    EXPECT_EQ(r.status().file, firstFile(2));
}

TEST_F(RecorderTest, AnotherFolderTakesEffectWithTheNextFile) {
    Recorder r(options());
    appendRecords(r, 0, 2);
    // The new folder counts from the next file on, so a file must already be open when setFolder
    // is called; otherwise the first records could go to the new folder.
    ASSERT_TRUE(r.flush()); // the file is open
    r.setFolder(at("elsewhere"));
    EXPECT_EQ(r.folder(), at("elsewhere"));
    appendRecords(r, 2, 4);
    ASSERT_TRUE(r.flush());
    EXPECT_EQ(fileBytes(firstFile()), recorded(0, 4));
    r.rotate();
    appendRecords(r, 4, 6);
    ASSERT_TRUE(r.flush());
    // The name has no suffix, although the first file began in the same second: copies are counted
    // within a folder, and this one was empty.
    EXPECT_EQ(fileBytes(at("elsewhere/" + recordingFileName(timeOf(4)))), recorded(4, 6));
}

// Values outside 100 to 60000 ms are moved to the nearer end and not refused: 10 becomes 100 and
// 600000 becomes 60000. The default is 1000.
TEST_F(RecorderTest, TheSyncIntervalStaysWithinATenthOfASecondAndAMinute) {
    Recorder r(options());
    EXPECT_EQ(r.syncInterval(), 1000);
    r.setSyncInterval(10);
    EXPECT_EQ(r.syncInterval(), 100);
    r.setSyncInterval(2500);
    EXPECT_EQ(r.syncInterval(), 2500);
    r.setSyncInterval(600000);
    EXPECT_EQ(r.syncInterval(), 60000);
}

TEST_F(RecorderTest, RecordsReachTheFileAndTheDiskOnTheWritersOwnSchedule) {
    RecorderOptions o = options();
    o.syncIntervalMs = 100;
    Recorder r(o);
    appendRecords(r, 0, 5);
    // Unlike flush, this merely waits, so the records must get to the file without being pushed.
    ASSERT_TRUE(r.waitIdle(30000)); // a guard only: the writer needs no hurrying
    EXPECT_EQ(fileBytes(firstFile()), recorded(0, 5));
    EXPECT_EQ(r.status().state, State::Recording);
}

TEST_F(RecorderTest, TheStatusReachesTheGuiThreadQueued) {
    Recorder r(options());
    QObject receiver;
    RecordingStatus got;
    QThread* gotOn = nullptr;
    QEventLoop loop;
    // With no connection type given, Qt compares threads when the signal is emitted. The receiver
    // lives in the test's thread and the signal comes from the writer's, so the call is queued and
    // runs inside loop.exec(). A signal sent before the loop starts waits in the event queue and
    // is not lost.
    QObject::connect(&r, &Recorder::statusChanged, &receiver, [&](const RecordingStatus& s) {
        got = s;
        gotOn = QThread::currentThread();
        loop.quit();
    });
    // If no status came, the loop would end here with gotOn still null, and the test would fail
    // and not hang.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit); // a guard only
    appendRecords(r, 0, 1);
    loop.exec();
    EXPECT_EQ(gotOn, QThread::currentThread());
    EXPECT_EQ(got, (RecordingStatus{State::Recording, firstFile(), {}, {}}));
}

struct FullDiskCase {
    const char* name;
    int retryMs;
    bool retryByFlush; // else the recorder retries on its own
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.name;
}

class FullDisk : public RecorderTest, public testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDisk, PausesWithWholeLinesAndLosesNothing) {
    Recorder r(options(GetParam().retryMs));
    StatusLog log(r);
    appendRecords(r, 0, 100);
    ASSERT_TRUE(r.flush());
    // The limit is set from the bytes already written, so the next batch fits in part however long
    // the lines are.
    const auto size = static_cast<rlim_t>(recorded(0, 100).size());
    {
        // While this object lives, a write past the limit fails with EFBIG, which stands in for a
        // full disk without filling one.
        const FileSizeLimit full(size + 100); // room for a line and a half
        appendRecords(r, 100, 150);
        EXPECT_FALSE(r.flush());
        // The paused status keeps the file's name, because the file stays open and is continued
        // later. The reason is the system's text for the error.
        EXPECT_EQ(r.status(),
                  (RecordingStatus{State::Paused, firstFile(), qt_error_string(EFBIG), {}}));
        // A writer retrying on its own may be amid a write cut back a moment later.
        if (GetParam().retryByFlush) {
            EXPECT_EQ(fileBytes(firstFile()), recorded(0, 100)); // the half line was cut off
        }
        // These arrive during the pause and must queue behind records 100 to 149, which are still
        // unwritten.
        appendRecords(r, 150, 200);
        EXPECT_FALSE(r.flush());
        if (GetParam().retryByFlush) {
            EXPECT_EQ(fileBytes(firstFile()), recorded(0, 100));
        }
    }
    if (GetParam().retryByFlush)
        EXPECT_TRUE(r.flush());
    else
        EXPECT_TRUE(r.waitIdle(30000)); // a guard only
    EXPECT_EQ(r.status(), (RecordingStatus{State::Recording, firstFile(), {}, {}}));
    EXPECT_EQ(fileBytes(firstFile()), recorded(0, 200));
    // The second failed flush, and any retries by the timer, add no further Paused entry, since
    // the status did not change.
    EXPECT_EQ(log.states(),
              (std::vector<State>{State::Recording, State::Paused, State::Recording}));
}

// An hour between retries leaves the resumption to flush; 20 ms lets the writer resume by itself,
// and the test then just waits for it.
INSTANTIATE_TEST_SUITE_P(Cases, FullDisk,
                         testing::Values(FullDiskCase{"RetriedAtOnceByFlush", 3600000, true},
                                         FullDiskCase{"RetriedOnItsOwn", 20, false}),
                         [](const testing::TestParamInfo<FullDiskCase>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(RecorderTest, AFullDiskAtTheFirstWriteLeavesNoHalfLine) {
    Recorder r(options());
    {
        const FileSizeLimit full(300); // room for the lock file and a few lines
        appendRecords(r, 0, 10);
        EXPECT_FALSE(r.flush());
        EXPECT_EQ(r.status(),
                  (RecordingStatus{State::Paused, firstFile(), qt_error_string(EFBIG), {}}));
        // Some of the ten lines would have fitted, but a failed write is undone as a whole: the
        // file goes back to its length before it, here zero.
        EXPECT_EQ(fileBytes(firstFile()), "");
    }
    ASSERT_TRUE(r.flush());
    EXPECT_EQ(fileBytes(firstFile()), recorded(0, 10));
}

struct UnusableFolderCase {
    const char* name;
    bool replacedByAFile;
    const char* reason; // while paused; "" when it never pauses
};

void PrintTo(const UnusableFolderCase& c, std::ostream* os) {
    *os << c.name;
}

class UnusableFolder : public RecorderTest,
                       public testing::WithParamInterface<UnusableFolderCase> {};

// A name never stands for two files: a reader that follows the files by name would read the
// records written before the removal again.
TEST_P(UnusableFolder, TheRecordsGoOnInANewFileWithANameOfItsOwn) {
    const UnusableFolderCase& c = GetParam();
    Recorder r(options());
    std::mutex mutex;
    std::vector<std::pair<QString, bool>> removed;
    // A direct connection again, so the lambda runs on the emitting thread, and the list is
    // guarded by the mutex.
    QObject::connect(
        &r, &Recorder::recordingRemoved, &r,
        [&](const QString& path, bool folderToo) {
            const std::lock_guard<std::mutex> guard(mutex);
            removed.emplace_back(path, folderToo);
        },
        Qt::DirectConnection);
    appendRecords(r, 0, 10);
    ASSERT_TRUE(r.flush());
    // The recorder still has its file open here. Unix lets an open file be removed, so the writer
    // must notice by itself that its file has no name any more.
    ASSERT_TRUE(QDir(at("recordings")).removeRecursively());
    if (c.replacedByAFile) writeBytes(at("recordings"), "not a folder\n");
    appendRecords(r, 10, 20);
    // Tests for a non-empty reason. With a plain file in the folder's place the recorder cannot
    // make the folder again, so it pauses until that file is removed.
    if (*c.reason) {
        EXPECT_FALSE(r.flush());
        // The file is empty in this status, unlike in a pause for a full disk: the old recording
        // is gone and no new one could be opened.
        EXPECT_EQ(r.status(), (RecordingStatus{State::Paused, {}, c.reason, {}}));
        appendRecords(r, 20, 30);
        EXPECT_FALSE(r.flush());
        ASSERT_TRUE(QFile::remove(at("recordings")));
    } else {
        appendRecords(r, 20, 30);
    }
    EXPECT_TRUE(r.flush());
    const QStringList files =
        QDir(at("recordings")).entryList({QStringLiteral("nivrec-*.txt")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString now = QDir(at("recordings")).filePath(files[0]);
    // The old name is free on the disk again, yet it must not be taken a second time.
    EXPECT_NE(now, firstFile());
    EXPECT_EQ(r.status(), (RecordingStatus{State::Recording, now, {}, {}}));
    EXPECT_EQ(fileBytes(now), recorded(10, 30)); // all since the folder went
    EXPECT_TRUE(QFileInfo::exists(now + ".lock"));
    EXPECT_TRUE(r.close());
    EXPECT_FALSE(QFileInfo::exists(now + ".lock"));
    const std::lock_guard<std::mutex> guard(mutex);
    // Reported once, with the lost file's path and true because the folder went with it, however
    // many writes or flushes followed.
    EXPECT_EQ(removed, (std::vector<std::pair<QString, bool>>{{firstFile(), true}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableFolder,
                         testing::Values(UnusableFolderCase{"RemovedIsMadeAgainAtOnce", false, ""},
                                         UnusableFolderCase{"ReplacedByAFilePausesUntilItGoes",
                                                            true, "Not a directory"}),
                         [](const testing::TestParamInfo<UnusableFolderCase>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(RecorderTest, AFolderThatIsAFileFromTheStartPausesBeforeTheFirstFile) {
    writeBytes(at("recordings"), "not a folder\n");
    Recorder r(options());
    appendRecords(r, 0, 5);
    EXPECT_FALSE(r.flush());
    EXPECT_EQ(r.status(), (RecordingStatus{State::Paused, {}, "Not a directory", {}}));
    ASSERT_TRUE(QFile::remove(at("recordings")));
    EXPECT_TRUE(r.flush());
    // No file had been opened before the pause, so the first name is still unused and is taken
    // without a suffix.
    EXPECT_EQ(fileBytes(firstFile()), recorded(0, 5));
}

// The disk as the test says it is, looked at on every write.
class FreeSpace : public RecorderTest {
  protected:
    // The callback captures the fixture, which outlives the recorder in the test body. An interval
    // of 0 has the space looked up at each write, so a change made by setFree shows after the next
    // append and flush.
    RecorderOptions spaceOptions() {
        RecorderOptions o = options();
        o.spaceCheckIntervalMs = 0;
        o.freeSpace = [this](const QString& folder) {
            const std::lock_guard<std::mutex> guard(mutex);
            asked = folder;
            return freeBytes;
        };
        return o;
    }
    void setFree(std::int64_t bytes) {
        const std::lock_guard<std::mutex> guard(mutex);
        freeBytes = bytes;
    }

    // Guards freeBytes and asked, which the callback and the test body may touch from different
    // threads.
    std::mutex mutex;
    // 50 MB is below the default floor of 100 MB, so a test starts with the warning due unless it
    // lowers the floor.
    std::int64_t freeBytes = 50 * 1000 * 1000;
    QString asked;
};

TEST_F(FreeSpace, TheWarningComesWithTheStatusAndGoesWhenSpaceIsBack) {
    Recorder r(spaceOptions());
    QObject receiver;
    std::vector<QString> warnings;
    QObject::connect(
        &r, &Recorder::statusChanged, &receiver,
        [&](const RecordingStatus& s) { warnings.push_back(s.warning); }, Qt::DirectConnection);
    appendRecords(r, 0, 2);
    ASSERT_TRUE(r.flush());
    const QString low = "less than 100 MB left on the recordings' disk";
    EXPECT_EQ(r.status(), (RecordingStatus{State::Recording, firstFile(), {}, low}));
    {
        const std::lock_guard<std::mutex> guard(mutex);
        EXPECT_EQ(asked, at("recordings"));
    }
    // The LL suffix makes the product 64 bits wide; 20 000 000 000 does not fit in an int.
    setFree(20LL * 1000 * 1000 * 1000);
    appendRecords(r, 2, 4);
    ASSERT_TRUE(r.flush());
    EXPECT_EQ(r.status(), (RecordingStatus{State::Recording, firstFile(), {}, {}}));
    setFree(-1); // unknown: no warning
    appendRecords(r, 4, 6);
    ASSERT_TRUE(r.flush());
    EXPECT_EQ(r.status().warning, "");
    // The low warning arrives within the first status, and one more change clears it. Going from
    // enough space to unknown leaves the warning empty, so nothing is emitted for it.
    EXPECT_EQ(warnings, (std::vector<QString>{low, ""}));
    EXPECT_EQ(fileBytes(firstFile()), recorded(0, 6)); // recording never stopped
}

TEST_F(FreeSpace, TheFloorIsTheOptions) {
    RecorderOptions o = spaceOptions();
    o.freeSpaceFloor = 10 * 1000 * 1000;
    Recorder r(o);
    appendRecords(r, 0, 1);
    ASSERT_TRUE(r.flush());
    EXPECT_EQ(r.status().warning, "");
    // The 50 MB at the start are above this floor of 10 MB and give no warning; 9 MB are below it.
    // The text names the floor in force, not the space that is left.
    setFree(9 * 1000 * 1000);
    appendRecords(r, 1, 2);
    ASSERT_TRUE(r.flush());
    EXPECT_EQ(r.status().warning, "less than 10 MB left on the recordings' disk");
}

} // namespace
