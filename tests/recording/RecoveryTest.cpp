#include "recording/Recovery.h"
#include "recording/Recorder.h"
#include "recording/RecordingNames.h"

#include "RecordingSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

using namespace recordingtest;

namespace {

using Record = std::pair<qint64, std::string>;

Record rec(int i) {
    return {timeOf(i), fullLine(i)};
}
std::string line(const Record& r) {
    return recordTimeText(r.first) + "\t" + r.second + "\r\n";
}
std::string lines(std::initializer_list<int> indexes) {
    std::string s;
    for (const int i : indexes)
        s += line(rec(i));
    return s;
}
std::string cut(const std::string& s, std::size_t drop) {
    return s.substr(0, s.size() - drop);
}

const std::string Time = recordTimeText(T0);

class Folder : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }
    QString at(const QString& name) const { return QDir(root.path()).filePath(name); }
    // A recording whose program died while writing it.
    QString leftBehind(const QString& name, const std::string& bytes) const {
        writeBytes(at(name), bytes);
        leaveStaleLock(at(name));
        return at(name);
    }
    static RecoveryResult recoverAll(const RecoveredFile& f, std::vector<Record>& into) {
        return recover(f, [&](qint64 t, std::string_view l) { into.emplace_back(t, l); });
    }

    QTemporaryDir root;
};

struct RecoverCase {
    const char* name;
    std::string content;
    std::vector<Record> restored;
    qint64 skipped;
    qint64 cutBytes;
};

void PrintTo(const RecoverCase& c, std::ostream* os) {
    *os << c.name;
}

class Recover : public Folder, public testing::WithParamInterface<RecoverCase> {};

TEST_P(Recover, RestoresTheRecordsAndCutsTheUnfinishedLine) {
    const RecoverCase& c = GetParam();
    const QString path = leftBehind("nivrec-20261216-093000.txt", c.content);
    const RecoveredFile f = findRecoverable(root.path());
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(f.path(), path);
    std::vector<Record> got;
    const RecoveryResult result = recoverAll(f, got);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(got, c.restored);
    EXPECT_EQ(result.restored, static_cast<qint64>(c.restored.size()));
    EXPECT_EQ(result.skipped, c.skipped);
    EXPECT_EQ(result.cutBytes, c.cutBytes);
    EXPECT_EQ(fileBytes(path), cut(c.content, static_cast<std::size_t>(c.cutBytes)));
}

const std::string Megabyte(std::size_t{1} << 20, 'x');
const std::string Junk("\x01\x02\xff\xfe\n\x7f\x80\x81junk\r\n\0\x10\x1b[2J", 20);
const std::string NulBlock(4096, '\0');

INSTANTIATE_TEST_SUITE_P(
    Cases, Recover,
    testing::Values(
        RecoverCase{"EmptyFile", "", {}, 0, 0},
        RecoverCase{"WholeLines", lines({0, 1, 2}), {rec(0), rec(1), rec(2)}, 0, 0},
        RecoverCase{
            "CutLastLine", lines({0, 1}) + line(rec(2)).substr(0, 30), {rec(0), rec(1)}, 0, 30},
        RecoverCase{"CutBeforeTheLineFeed",
                    cut(lines({0, 1}), 1),
                    {rec(0)},
                    0,
                    static_cast<qint64>(line(rec(1)).size()) - 1},
        RecoverCase{"NulTailOfAPowerLoss",
                    lines({0, 1}) + std::string(8192, '\0'),
                    {rec(0), rec(1)},
                    0,
                    8192},
        RecoverCase{
            "NulBlockBeforeALine", lines({0}) + NulBlock + lines({1, 2}), {rec(0), rec(2)}, 1, 0},
        RecoverCase{"BinaryJunk", Junk, {}, 2, 6},
        RecoverCase{"ALineOfAMegabyte",
                    lines({0}) + Time + "\t" + Megabyte + "\r\n" + lines({1}),
                    {rec(0), rec(1)},
                    1,
                    0},
        RecoverCase{"AMegabyteWithoutALineFeed",
                    lines({0}) + Megabyte,
                    {rec(0)},
                    0,
                    static_cast<qint64>(Megabyte.size())},
        RecoverCase{"TheLongestLineTheStoreTakes",
                    Time + "\t" + std::string(65535, 'y') + "\r\n",
                    {{T0, std::string(65535, 'y')}},
                    0,
                    0},
        RecoverCase{"OneByteLonger", Time + "\t" + std::string(65536, 'y') + "\r\n", {}, 1, 0},
        RecoverCase{"AnotherProgramsText", "Hello world\nThis is not a recording.\r\n", {}, 2, 0},
        RecoverCase{"BadTime", "2026-13-16T09:30:00.123Z\tx\r\n" + lines({1}), {rec(1)}, 1, 0},
        RecoverCase{"NoTab", Time + " x\r\n" + lines({1}), {rec(1)}, 1, 0},
        RecoverCase{"LineFeedWithoutCarriageReturn", Time + "\tx\n" + lines({1}), {rec(1)}, 1, 0},
        RecoverCase{"ControlByteInTheLine", Time + "\ta\x01z\r\n", {}, 1, 0},
        RecoverCase{"NulInTheLine", Time + "\ta" + std::string(1, '\0') + "z\r\n", {}, 1, 0},
        RecoverCase{"CarriageReturnInTheLine", Time + "\ta\rz\r\n", {}, 1, 0},
        RecoverCase{"BareLineEnd", "\r\n" + lines({0}), {rec(0)}, 1, 0},
        RecoverCase{"EmptyFullLine", Time + "\t\r\n", {{T0, ""}}, 0, 0},
        RecoverCase{"HighBytesAreKept",
                    Time + "\t\x80\xff caf\xc3\xa9\r\n",
                    {{T0, "\x80\xff caf\xc3\xa9"}},
                    0,
                    0}),
    [](const testing::TestParamInfo<RecoverCase>& p) { return std::string(p.param.name); });

class RandomBytes : public Folder, public testing::WithParamInterface<unsigned> {};

TEST_P(RandomBytes, AreReadWithoutHarm) {
    std::mt19937 rng(GetParam());
    std::string bytes(200000, '\0');
    for (char& c : bytes)
        c = static_cast<char>(rng() % 7 == 0 ? '\n' : rng() % 256);
    const QString path = leftBehind("nivrec-20261216-093000.txt", bytes);
    const RecoveredFile f = findRecoverable(root.path());
    std::vector<Record> got;
    const RecoveryResult result = recoverAll(f, got);
    const std::size_t lastLineEnd = bytes.rfind('\n') + 1;
    EXPECT_EQ(result.restored + result.skipped,
              static_cast<qint64>(std::count(bytes.begin(), bytes.end(), '\n')));
    EXPECT_EQ(result.cutBytes, static_cast<qint64>(bytes.size() - lastLineEnd));
    EXPECT_EQ(fileBytes(path), bytes.substr(0, lastLineEnd));
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomBytes, testing::Values(1u, 2u, 3u));

struct PortCase {
    const char* name;
    std::vector<const char*> dead; // recordings left by programs that died, oldest first
    const char* port;              // the port asking
    const char* taken;             // "" for none
};

void PrintTo(const PortCase& c, std::ostream* os) {
    *os << c.name;
}

class RecoverByPort : public Folder, public testing::WithParamInterface<PortCase> {};

TEST_P(RecoverByPort, TakesOnlyItsOwnPortsOrOneNamingNone) {
    const PortCase& c = GetParam();
    int i = 0;
    for (const char* name : c.dead)
        leftBehind(name, lines({i++}));
    const RecoveredFile f = findRecoverable(root.path(), c.port);
    EXPECT_EQ(f.isValid() ? QFileInfo(f.path()).fileName() : QString(), QString(c.taken));
    for (const char* name : c.dead) // the others stay as they were left
        if (QString(name) != c.taken) {
            EXPECT_TRUE(QFileInfo::exists(at(name) + ".lock")) << name;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecoverByPort,
    testing::Values(
        PortCase{"ItsOwn",
                 {"nivrec-ttyUSB0-20261216T093000Z.txt", "nivrec-ttyUSB1-20261216T093100Z.txt"},
                 "/dev/ttyUSB0",
                 "nivrec-ttyUSB0-20261216T093000Z.txt"},
        PortCase{"AnotherPortsNewerOneIsLeft",
                 {"nivrec-pts3-20261216T093000Z.txt", "nivrec-pts4-20261216T093100Z.txt"},
                 "/dev/pts/3",
                 "nivrec-pts3-20261216T093000Z.txt"},
        PortCase{"OnlyAnotherPorts", {"nivrec-ttyUSB1-20261216T093000Z.txt"}, "ttyUSB0", ""},
        PortCase{"AnOldNameIsAnyPorts",
                 {"nivrec-20261216-093000.txt"},
                 "ttyUSB0",
                 "nivrec-20261216-093000.txt"},
        PortCase{"ItsOwnNewerThanAnOldName",
                 {"nivrec-20261216-093000.txt", "nivrec-ttyUSB0-20261216T093100Z.txt"},
                 "ttyUSB0",
                 "nivrec-ttyUSB0-20261216T093100Z.txt"},
        PortCase{"AnOldNameNewerThanItsOwn",
                 {"nivrec-ttyUSB0-20261216T093000Z.txt", "nivrec-20261216-093100.txt"},
                 "ttyUSB0",
                 "nivrec-20261216-093100.txt"},
        PortCase{"NoPortTakesOnlyThoseNamingNone",
                 {"nivrec-20261216T093000Z.txt", "nivrec-ttyUSB0-20261216T093100Z.txt"},
                 "",
                 "nivrec-20261216T093000Z.txt"}),
    [](const testing::TestParamInfo<PortCase>& p) { return std::string(p.param.name); });

// The same folder after an upgrade, around the night the clocks went back: the newest dead
// recording is the one whose first record came last, whatever the form of its name.
TEST_F(Folder, TheNewestAcrossOldAndNewNamesIsByFirstRecord) {
    const qint64 fallBack = 1792888200000; // 2026-10-25T00:30:00Z, 02:30 summer time
    leftBehind("nivrec-20261025-023000.txt", line({fallBack, fullLine(0)}));
    leftBehind("nivrec-20261025-021000.txt", line({fallBack + 2400000, fullLine(1)}));
    leftBehind(recordingFileName(fallBack + 1200000, "ttyS0"), line({fallBack + 1200000, "x"}));
    std::vector<QString> taken;
    for (RecoveredFile f; (f = findRecoverable(root.path(), "ttyS0")).isValid();) {
        taken.push_back(QFileInfo(f.path()).fileName());
        QFile::remove(f.path()); // gone: the one before it is the newest now
    }
    EXPECT_EQ(taken, (std::vector<QString>{"nivrec-20261025-021000.txt",
                                           "nivrec-ttyS0-20261025T005000Z.txt",
                                           "nivrec-20261025-023000.txt"}));
}

TEST_F(Folder, ACleanlyClosedRecordingIsNotRecovered) {
    writeBytes(at("nivrec-20261216-093000.txt"), lines({0}));
    EXPECT_FALSE(findRecoverable(root.path()).isValid());
    EXPECT_FALSE(findRecoverable(at("no-such-folder")).isValid());
}

TEST_F(Folder, ARecordingALiveProgramHoldsIsNeverTaken) {
    const QString older = leftBehind("nivrec-20261215-080000.txt", lines({0}));
    const QString newer = at("nivrec-20261216-093000.txt");
    writeBytes(newer, lines({1}));
    const LiveLock other(newer);
    ASSERT_TRUE(other.isLocked());

    RecoveredFile first = findRecoverable(root.path());
    EXPECT_EQ(first.path(), older);
    EXPECT_FALSE(findRecoverable(root.path()).isValid()); // the older one is ours now
    EXPECT_EQ(fileBytes(newer), lines({1}));
    EXPECT_TRUE(QFileInfo::exists(newer + ".lock"));
}

// Only the newest recording of the port is ever a run's last: an older one left locked behind a
// newer one (its folder would not let its lock go at a rotation) is never taken.
struct BehindCase {
    const char* name;
    const char* newer; // the newest recording of the port
    const char* how;   // "closed", "live" (a running program holds it) or "dead"
    bool olderTaken;
};
void PrintTo(const BehindCase& c, std::ostream* os) {
    *os << c.name;
}

class Behind : public Folder, public testing::WithParamInterface<BehindCase> {};

TEST_P(Behind, AnOlderLockIsTakenOnlyPastAnotherProgramsOldFile) {
    const BehindCase& c = GetParam();
    const QString older = leftBehind("nivrec-ttyS0-20261216T090000Z.txt", lines({0}));
    const QString newer = at(c.newer);
    std::unique_ptr<LiveLock> live;
    if (QLatin1String(c.how) == QLatin1String("dead")) {
        leftBehind(c.newer, lines({1}));
    } else {
        writeBytes(newer, lines({1}));
        if (QLatin1String(c.how) == QLatin1String("live")) live = std::make_unique<LiveLock>(newer);
    }
    const RecoveredFile f = findRecoverable(root.path(), "ttyS0");
    const QString want = c.olderTaken                                    ? older
                         : QLatin1String(c.how) == QLatin1String("dead") ? newer
                                                                         : QString();
    EXPECT_EQ(f.isValid() ? f.path() : QString(), want);
    if (!c.olderTaken) {
        EXPECT_TRUE(QFileInfo::exists(older + ".lock")); // left as it was
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Behind,
    testing::Values(BehindCase{"BehindAClosedOne", "nivrec-ttyS0-20261216T100000Z.txt", "closed",
                               false},
                    BehindCase{"BehindOneARunningProgramHolds", "nivrec-ttyS0-20261216T100000Z.txt",
                               "live", false},
                    BehindCase{"BehindADeadOneThatIsTakenInstead",
                               "nivrec-ttyS0-20261216T100000Z.txt", "dead", false},
                    BehindCase{"BehindAnEarlierVersionsFileAnotherWindowHolds",
                               "nivrec-20261216-110000.txt", "live", true}),
    [](const testing::TestParamInfo<BehindCase>& p) { return std::string(p.param.name); });

TEST_F(Folder, ARecordingThisProgramsRecorderHoldsIsNeverTaken) {
    RecorderOptions o;
    o.folder = root.path();
    Recorder r(o);
    r.append(T0, fullLine(0));
    ASSERT_TRUE(r.flush());
    EXPECT_FALSE(findRecoverable(root.path()).isValid());
}

TEST_F(Folder, TheMostRecentIsTakenFirstByTimeThenCopy) {
    for (const char* name : {"nivrec-20261216-093000-2.txt", "nivrec-20251231-235959.txt",
                             "nivrec-20261216-093000-10.txt", "nivrec-20261216-093000.txt"})
        leftBehind(name, lines({0}));
    std::vector<QString> names;
    for (RecoveredFile f; (f = findRecoverable(root.path())).isValid();) {
        names.push_back(QFileInfo(f.path()).fileName());
        QFile::remove(f.path()); // gone: the one before it is the newest now
    }
    EXPECT_EQ(names,
              (std::vector<QString>{"nivrec-20261216-093000-10.txt", "nivrec-20261216-093000-2.txt",
                                    "nivrec-20261216-093000.txt", "nivrec-20251231-235959.txt"}));
}

// At the end of summer time the local clock goes back an hour: the later recording's name sorts
// first, its first record does not.
TEST_F(Folder, TheMostRecentIsTheOneWhoseFirstRecordCameLast) {
    const std::string early = line({T0, fullLine(0)});
    const std::string late = line({T0 + 2400000, fullLine(1)});
    leftBehind("nivrec-20261025-025000.txt", early);
    leftBehind("nivrec-20261025-021000.txt", late);
    const RecoveredFile first = findRecoverable(root.path());
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(QFileInfo(first.path()).fileName(), "nivrec-20261025-021000.txt");
}

TEST_F(Folder, ARecoveredFileLetGoIsNotOfferedAgain) {
    const QString path = leftBehind("nivrec-20261216-093000.txt", lines({0}));
    {
        const RecoveredFile f = findRecoverable(root.path());
        ASSERT_TRUE(f.isValid());
    }
    EXPECT_FALSE(QFileInfo::exists(path + ".lock"));
    EXPECT_FALSE(findRecoverable(root.path()).isValid());
}

TEST_F(Folder, ARecorderThatDiedLeavesEveryFlushedRecordAndItsFileGoesOn) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RecorderOptions o;
        o.folder = root.path();
        auto* dying = new Recorder(o); // never destroyed: the program dies
        for (int i = 0; i < 1000; ++i)
            dying->append(timeOf(i), fullLine(i));
        _exit(dying->flush() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    RecoveredFile f = findRecoverable(root.path());
    ASSERT_TRUE(f.isValid());
    const QString path = f.path();
    EXPECT_EQ(path, at(recordingFileName(T0)));
    std::vector<Record> got;
    const RecoveryResult result = recoverAll(f, got);
    EXPECT_EQ(result.restored, 1000);
    EXPECT_EQ(result.skipped, 0);
    ASSERT_EQ(got.size(), 1000u);
    EXPECT_EQ(got.front(), rec(0));
    EXPECT_EQ(got.back(), rec(999));

    RecorderOptions o;
    o.folder = root.path();
    Recorder r(o);
    ASSERT_TRUE(r.resume(std::move(f)));
    ASSERT_TRUE(r.flush());
    EXPECT_EQ(r.status(), (RecordingStatus{RecordingStatus::State::Recording, path, {}, {}}));
    for (int i = 1000; i < 1010; ++i)
        r.append(timeOf(i), fullLine(i));
    EXPECT_TRUE(r.close());
    EXPECT_EQ(fileBytes(path), recorded(0, 1010));
    EXPECT_FALSE(QFileInfo::exists(path + ".lock"));
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
}

TEST_F(Folder, ResumingCutsAnUnfinishedLineLeftBeforeIt) {
    const QString path = leftBehind("nivrec-20261216-093000.txt", lines({0}) + "2026-12-16T09:3");
    RecorderOptions o;
    o.folder = root.path();
    Recorder r(o);
    ASSERT_TRUE(r.resume(findRecoverable(root.path())));
    r.append(timeOf(1), fullLine(1));
    EXPECT_TRUE(r.close());
    EXPECT_EQ(fileBytes(path), lines({0, 1}));
}

TEST_F(Folder, ResumingWhenOffLetsTheFileGo) {
    const QString path = leftBehind("nivrec-20261216-093000.txt", lines({0}));
    RecorderOptions o;
    o.folder = root.path();
    Recorder r(o);
    r.setEnabled(false);
    EXPECT_FALSE(r.resume(findRecoverable(root.path())));
    EXPECT_FALSE(QFileInfo::exists(path + ".lock"));
    EXPECT_EQ(fileBytes(path), lines({0}));
}

} // namespace
