// The capture session without a window: a pseudo-terminal in; a consumer, the recording and a
// real broker out.

#include "capture/CaptureSession.h"
#include "capture/EventLog.h"
#include "capture/RecordConsumer.h"
#include "capture/SessionEvent.h"
#include "reception/RecordFormat.h"
#include "recording/RecordTime.h"
#include "recording/RecordingNames.h"
#include "serial/AdapterIdentity.h"
#include "serial/SerialLink.h"

#include "FileSizeLimit.h"
#include "Frames.h"
#include "MqttBroker.h"
#include "PacedRecords.h"
#include "Pty.h"
#include "QtPrint.h"
#include "Spin.h"
#include "StaleLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

// Builds the frame for test number n. Tests call it once to send the bytes and again to work out
// the line they expect, so the same n has to give the same bytes each time.
std::string frame(int n) {
    return testframes::frameOf(testframes::payloadOf(static_cast<unsigned>(n)));
}

// One record as the consumer got it. The line is held as its own string, since the view handed to
// recordArrived() need not outlive that call.
struct Received {
    std::int64_t utcMs;
    std::string line;
};

// A front end that keeps what it is told; stallMs makes it slow, as a busy window is.
class Keeper : public RecordConsumer {
  public:
    // The pause comes before the record is stored and runs inside the callback, so it holds up
    // whoever delivers the record, much as slow drawing would.
    void recordArrived(std::int64_t utcMs, std::string_view fullLine) override {
        if (stallMs > 0) QThread::msleep(static_cast<unsigned long>(stallMs));
        records.push_back({utcMs, std::string(fullLine)});
    }
    // Counted but not stored with the records. How many batches a burst is split into depends on
    // timing, so a test can ask for a lower bound and no exact number.
    void batchEnded() override { ++batches; }

    // Grows over the whole test. Tests that run the same steps twice clear it between rounds so
    // that indexes and counts start from zero again.
    std::vector<Received> records;
    int batches = 0;
    // Pause per record in milliseconds; at 0 the consumer takes records at full speed.
    int stallMs = 0;
};

// A session on a pseudo-terminal that records into a temporary folder, with a Keeper as its
// consumer. The session holds a pointer to the keeper, which is why keeper is declared before it:
// members are destroyed in reverse order, so the session goes while its consumer, terminal and
// folder still exist.
class Capture : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here ends SetUp(), and googletest then skips the test body, so no test
        // runs with session still null.
        ASSERT_TRUE(dir.isValid());
        LineSettings settings;
        // The folder is named but not created here. Until something is recorded it may be missing,
        // and recorded() then finds no names and returns an empty list.
        settings.recordingsFolder = dir.filePath(QStringLiteral("recordings"));
        settings.line.port = pty.path();
        session = std::make_unique<CaptureSession>(settings);
        session->setConsumer(&keeper);
    }

    // Every record line of every recording, in name order, without its time.
    std::vector<std::string> recorded() const {
        std::vector<std::string> lines;
        const QDir folder(dir.filePath(QStringLiteral("recordings")));
        for (const QString& name :
             folder.entryList({QStringLiteral("nivrec-*.txt")}, QDir::Files, QDir::Name)) {
            QFile f(folder.filePath(name));
            // A file that cannot be opened adds no lines, so it shows up as a wrong count or a
            // missing record in the test that called.
            if (!f.open(QIODevice::ReadOnly)) continue;
            // A stored line is the time text, a tab, the record and a carriage return. Time and
            // tab take 25 characters: mid(25) leaves "a0\r" of a line ending in "\ta0\r", and
            // chopped(1) leaves "a0". The empty piece after the last line feed is too short and
            // drops out.
            for (const QByteArray& line : f.readAll().split('\n'))
                if (line.size() > 25) lines.push_back(line.mid(25).chopped(1).toStdString());
        }
        return lines;
    }

    // Waits for at least count records, then insists on exactly that many. The loose test ends the
    // wait at once when too many came, and the strict one then fails: with two records,
    // received(1) is false without running into the timeout. The count covers everything since
    // keeper.records was last cleared, not since the last call.
    bool received(std::size_t count, int timeoutMs = 5000) {
        return waitFor([&] { return keeper.records.size() >= count; }, timeoutMs) &&
               keeper.records.size() == count;
    }

    // The alarm's clock is the test's: time passes when the test says so.
    void useTestClock() {
        // The function reads clockMs anew at each call, so moving the member is enough to move the
        // session's time. The connection below belongs to this session object; a session put in
        // its place would need useTestClock() again.
        session->setClock([this] { return clockMs; });
        QObject::connect(
            session.get(), &CaptureSession::dataStateChanged, session.get(),
            [this](bool stale, qint64 silentMs) { dataStates.emplace_back(stale, silentMs); });
    }
    // Moves the clock first and then asks for the check directly, so that the check sees the new
    // time and no test has to wait for a real timer.
    void passTime(qint64 ms) {
        clockMs += ms;
        session->checkForSilence();
    }

    QTemporaryDir dir;
    Pty pty;
    Keeper keeper;
    // Held by pointer so that a test can end the session early, or replace it with one made from
    // other settings, while the rest of the fixture stays.
    std::unique_ptr<CaptureSession> session;
    // Milliseconds on the test's clock. The checks look at distances from it, so the start value
    // itself carries no meaning.
    qint64 clockMs = 1'000'000;
    // Every dataStateChanged since useTestClock(), in order: whether the data is stale, and the
    // silence in milliseconds reported with it.
    std::vector<std::pair<bool, qint64>> dataStates;
};

using DataStates = std::vector<std::pair<bool, qint64>>;
// The silence the session allows, in milliseconds, when no limit was set for the port and no pace
// has been learnt yet.
constexpr qint64 TwoMinutes = 120000;

// Sends 300 frames behind a few stray bytes and compares both ends by index, so a lost, doubled or
// swapped record fails at its own number.
TEST_F(Capture, RecordsReachTheConsumerAndTheRecordingInOrder) {
    session->open();
    // Five bytes that belong to no frame. They have to be skipped without harming the frame right
    // behind them, and they are the 5 expected in discardedBytes at the end.
    std::string bytes = "noise";
    for (int n = 0; n < 300; ++n)
        bytes += frame(n);
    pty.write(bytes);
    ASSERT_TRUE(received(300));
    EXPECT_GE(keeper.batches, 1);
    // The consumer can be ahead of the file. Without the flush, records still waiting to be
    // written would be missing from what recorded() reads next.
    ASSERT_TRUE(session->recorder().flush());
    const std::vector<std::string> lines = recorded();
    ASSERT_EQ(lines.size(), 300u);
    for (int n = 0; n < 300; ++n) {
        EXPECT_EQ(keeper.records[static_cast<std::size_t>(n)].line, formatRecord(frame(n)));
        EXPECT_EQ(lines[static_cast<std::size_t>(n)], formatRecord(frame(n)));
    }
    EXPECT_EQ(session->counters().discardedBytes, 5u);
}

// The reader looks at a streaming line every 44 ms (200 ms relaxed): what was sent just before
// a close waits in the device and in the reader's queue, and a close must take it.
TEST_F(Capture, CloseTakesEverythingSentBeforeIt) {
    for (const bool relaxed : {false, true}) {
        SCOPED_TRACE(relaxed ? "relaxed" : "shown");
        // The consumer starts afresh in each round but the recording does not, which is why the
        // file check after the loop expects both rounds together: 2 x 40 = 80 lines.
        keeper.records.clear();
        session->link().setRelaxed(relaxed);
        session->open();
        pty.write(frame(0)); // a batch, so that the reader waits before it looks again
        ASSERT_TRUE(received(1));
        std::string bytes;
        for (int n = 1; n < 40; ++n)
            bytes += frame(n);
        pty.write(bytes);
        session->close();
        EXPECT_FALSE(session->isOpen());
        // There is no wait between close() and this check: close() itself must have handed over
        // the 39 records written just before it. Together with the first one that makes 40.
        ASSERT_EQ(keeper.records.size(), 40u);
        EXPECT_EQ(keeper.records.back().line, formatRecord(frame(39)));
    }
    ASSERT_TRUE(session->recorder().flush());
    EXPECT_EQ(recorded().size(), 80u);
}

// A slow front end never costs a record: the reader's queue holds what waits.
TEST_F(Capture, AStalledConsumerLosesNothing) {
    session->open();
    // At 2 ms a record, 600 records keep the consumer busy for at least 1.2 seconds, far longer
    // than it takes to produce the bytes, so records have to pile up in front of it. The wait
    // below is longer than usual for the same reason.
    keeper.stallMs = 2;
    std::string bytes;
    for (int n = 0; n < 600; ++n)
        bytes += frame(n);
    // Written from a second thread because a pseudo-terminal holds a limited amount: the write can
    // block until the session has read some of it, and this thread has to stay free to take the
    // records.
    std::thread writer([&] { pty.write(bytes); });
    ASSERT_TRUE(received(600, 20000));
    writer.join();
    for (int n = 0; n < 600; ++n)
        ASSERT_EQ(keeper.records[static_cast<std::size_t>(n)].line, formatRecord(frame(n))) << n;
}

// A sender at the line's full pace, read in batches: each record gets the moment its line feed
// came, not the moment its batch was read (which is up to 44 ms later, 200 ms relaxed). The
// median, not the worst case, so that a busy machine's hiccup in the sender fails nothing;
// bench_arrival prints the worst case.
TEST_F(Capture, ArrivalTimesFollowEachRecordsLastByteAtLinePace) {
    // The link and the paced sender are given the same rate. An arrival time is worked back from
    // the line's pace, so a different rate on either side would shift the times being measured.
    session->link().setBaudRate(115200);
    for (const bool relaxed : {false, true}) {
        SCOPED_TRACE(relaxed ? "relaxed" : "shown");
        keeper.records.clear();
        session->link().setRelaxed(relaxed);
        session->open();
        constexpr int Count = 200;
        PacedRecords sender(pty, Count, 115200);
        ASSERT_TRUE(received(Count, 10000));
        const std::vector<std::int64_t>& sentUs = sender.sentUs();
        std::vector<std::int64_t> errorsMs;
        for (std::size_t n = 0; n < Count; ++n) {
            // The sender notes microseconds and the record carries milliseconds. With sentUs
            // 1797413400012800 and utcMs 1797413400015, the division gives 1797413400012 and the
            // error is 3 ms. The division drops the fraction, so up to 1 ms of an error can come
            // from rounding.
            errorsMs.push_back(std::abs(keeper.records[n].utcMs - sentUs[n] / 1000));
            if (n > 0) {
                // Times worked back within a batch must not run behind those of the batch before;
                // equal times are allowed.
                EXPECT_GE(keeper.records[n].utcMs, keeper.records[n - 1].utcMs);
            }
        }
        // Puts the value that belongs at index 100 of the 200 in its sorted place, which is all a
        // median needs; the others are left unsorted.
        std::nth_element(errorsMs.begin(), errorsMs.begin() + Count / 2, errorsMs.end());
        // If records were stamped when their batch was read, errors would spread over the whole
        // reading interval, up to 44 ms, and the median would lie far above this bound.
        EXPECT_LE(errorsMs[Count / 2], 5);
        session->close();
    }
}

// The session is pointed at a link instead of the terminal itself, so that the same name can
// vanish and later lead to a different terminal, as when a device is plugged in again.
TEST_F(Capture, ALostLineIsRetriedAndReopenedWhenItReturns) {
    const QString byId = dir.filePath(QStringLiteral("ttyNIVREC"));
    ASSERT_TRUE(QFile::link(pty.path(), byId));
    session->link().setPort(byId);
    std::vector<CaptureSession::LineState> states;
    QObject::connect(session.get(), &CaptureSession::lineStateChanged, session.get(),
                     [&](CaptureSession::LineState s) { states.push_back(s); });
    session->open();
    pty.write(frame(1));
    ASSERT_TRUE(received(1));
    // Closing the master end makes the open line fail; removing the link keeps the name from
    // leading anywhere while the session retries. Both are needed, or a retry would still find a
    // path under the name.
    pty.closeMaster();
    QFile::remove(byId);
    ASSERT_TRUE(
        waitFor([&] { return session->lineState() == CaptureSession::LineState::Retrying; }));
    Pty second;
    ASSERT_TRUE(QFile::link(second.path(), byId));
    ASSERT_TRUE(waitFor([&] { return session->isOpen(); }, 2500));
    second.write(frame(2));
    ASSERT_TRUE(received(2));
    using S = CaptureSession::LineState;
    // The list has to match exactly: attempts that fail while the line is away must not report
    // Retrying again, and the return is reported once.
    EXPECT_EQ(states, (std::vector<S>{S::Connected, S::Retrying, S::Connected}));
}

TEST_F(Capture, ReopeningWithTheSameSettingsKeepsTheConnection) {
    session->open();
    int closes = 0;
    // Counts closes on the link itself. isOpen() alone could not tell a connection that was kept
    // from one closed and quickly opened again.
    QObject::connect(&session->link(), &SerialLink::aboutToClose, session.get(), [&] { ++closes; });
    // SetUp() chose no baud rate, so the line runs at the default, which the test takes to be
    // 9600. This call therefore asks for what is already open and must change nothing; the next
    // one differs in the rate alone and costs exactly one close.
    session->reopenWith(pty.path(), 9600);
    EXPECT_EQ(closes, 0);
    session->reopenWith(pty.path(), 2400);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(session->isOpen());
    EXPECT_EQ(session->link().baudRate(), 2400);
    session->close();
    session->reopenWith(pty.path(), 2400); // a closed line opens
    EXPECT_TRUE(session->isOpen());
}

// Two lines recording into one folder, each with a run that died on it. A run that died on
// another port is never ours, newer or not: each session goes on in its own port's recording.
struct TwoPortsCase {
    // Becomes the last part of the test's name, so it has to be unique among the cases and made of
    // letters, digits or underscores.
    const char* name;
    bool newerFirst; // the session whose dead recording is the newer restores first
};

// googletest finds this by the argument's type, so it has to stay in the same namespace as
// TwoPortsCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TwoPortsCase& c, std::ostream* os) {
    *os << c.name;
}

// Two terminals that share one recordings folder. Files of dead runs are laid down with
// leaveDead() before a session starts, since looking for them is part of the start.
class TwoPorts : public testing::TestWithParam<TwoPortsCase> {
  protected:
    static constexpr std::int64_t T0 = 1797413400000; // 2026-12-16T09:30:00Z

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString folder() const { return dir.filePath(QStringLiteral("recordings")); }
    // What a run on pty left: count records from `at` on, the lock of a process that is gone.
    QString leaveDead(const Pty& line, std::int64_t at, int count, const char* tag) {
        // The start time and the port both go into the file name. The port part is what lets a
        // session tell its own recording from the one next to it.
        const QString path = QDir(folder()).filePath(recordingFileName(at, line.path()));
        QFile f(path);
        // An EXPECT and not an ASSERT, because a fatal assertion can return only from a function
        // without a result. The folder is made first, as opening a file does not create the
        // folders above it.
        EXPECT_TRUE(QDir().mkpath(folder()) && f.open(QIODevice::WriteOnly));
        // Records lie one millisecond apart and carry their number: with T0, 3 and "a" the lines
        // are a0 at T0, a1 at T0 + 1 and a2 at T0 + 2.
        for (int i = 0; i < count; ++i)
            f.write((recordTimeText(at + i) + "\t" + tag + std::to_string(i) + "\r\n").c_str());
        f.close();
        // The lock file beside the recording marks a run that died in the middle of it. A session
        // that ends properly takes its lock away, as the start test below checks after finish().
        leaveStaleLock(path);
        return path;
    }
    // The session keeps the address of the keeper it is given, so the caller declares the keeper
    // first and lets it live longer than the session.
    std::unique_ptr<CaptureSession> sessionOn(const Pty& line, Keeper& keeper) {
        LineSettings settings;
        settings.recordingsFolder = folder();
        settings.line.port = line.path();
        auto session = std::make_unique<CaptureSession>(settings);
        session->setConsumer(&keeper);
        return session;
    }

    QTemporaryDir dir;
    Pty a, b;
};

// The file on b is a minute newer than the one on a. A session that simply took the newest dead
// recording would hand b's records to a, and one that took any it found would depend on who starts
// first; hence both orders.
TEST_P(TwoPorts, EachSessionRestoresItsOwnPortsRecording) {
    const QString deadA = leaveDead(a, T0, 3, "a");
    const QString deadB = leaveDead(b, T0 + 60000, 2, "b"); // newer
    Keeper keeperA, keeperB;
    std::unique_ptr<CaptureSession> sessionA = sessionOn(a, keeperA);
    std::unique_ptr<CaptureSession> sessionB = sessionOn(b, keeperB);
    std::optional<CaptureSession::Restored> restoredA, restoredB;
    // Starts both sessions in the order of the case, while each result goes to the variable of its
    // own session, so the checks that follow are the same for both orders.
    for (CaptureSession* session :
         GetParam().newerFirst ? std::vector<CaptureSession*>{sessionB.get(), sessionA.get()}
                               : std::vector<CaptureSession*>{sessionA.get(), sessionB.get()}) {
        (session == sessionA.get() ? restoredA : restoredB) = session->start({}).restored;
    }
    ASSERT_TRUE(restoredA && restoredB);
    EXPECT_EQ(restoredA->path, deadA);
    EXPECT_EQ(restoredB->path, deadB);
    EXPECT_EQ(restoredA->result.restored, 3);
    EXPECT_EQ(restoredB->result.restored, 2);
    ASSERT_EQ(keeperA.records.size(), 3u);
    ASSERT_EQ(keeperB.records.size(), 2u);
    EXPECT_EQ(keeperA.records[2].line, "a2");
    EXPECT_EQ(keeperB.records[1].line, "b1");

    // Each goes on in its own file.
    a.write(frame(1));
    b.write(frame(2));
    ASSERT_TRUE(
        waitFor([&] { return keeperA.records.size() == 4 && keeperB.records.size() == 3; }));
    ASSERT_TRUE(sessionA->recorder().flush());
    ASSERT_TRUE(sessionB->recorder().flush());
    EXPECT_EQ(sessionA->recorder().status().file, deadA);
    EXPECT_EQ(sessionB->recorder().status().file, deadB);
    // The line is closed before the recorder, so that no record can still arrive for a file that
    // is being finished. The files are read back only after both recorders have closed.
    sessionA->close();
    sessionB->close();
    ASSERT_TRUE(sessionA->recorder().close());
    ASSERT_TRUE(sessionB->recorder().close());
    QFile fileA(deadA), fileB(deadB);
    ASSERT_TRUE(fileA.open(QIODevice::ReadOnly) && fileB.open(QIODevice::ReadOnly));
    // Splitting at the line feed leaves the carriage return on each piece, which is why the
    // expected endings below carry one. For a: 3 old records, 1 new one and the empty rest make 5;
    // for b: 2, 1 and the rest make 4.
    const QList<QByteArray> linesA = fileA.readAll().split('\n');
    const QList<QByteArray> linesB = fileB.readAll().split('\n');
    ASSERT_EQ(linesA.size(), 5); // and the empty rest after the last line feed
    ASSERT_EQ(linesB.size(), 4);
    EXPECT_TRUE(
        linesA[3].endsWith(QByteArray::fromStdString("\t" + formatRecord(frame(1)) + "\r")));
    EXPECT_TRUE(
        linesB[2].endsWith(QByteArray::fromStdString("\t" + formatRecord(frame(2)) + "\r")));
    // Still the two files from before the start: going on in a recording must not leave a new one
    // beside it.
    EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("nivrec-*.txt")}, QDir::Files).size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoPorts,
                         testing::Values(TwoPortsCase{"OlderFirst", false},
                                         TwoPortsCase{"NewerFirst", true}),
                         [](const testing::TestParamInfo<TwoPortsCase>& p) {
                             // Names the tests after their case; otherwise they would appear as
                             // numbers.
                             return std::string(p.param.name);
                         });

// One start, in one order, whatever the front end: the port's recording comes back (to the
// consumer, before any new record), publishing starts, the line opens; another port's dead
// recording is left as it was.
TEST_F(TwoPorts, TheStartRestoresThePortsOwnRecordingBeforeTheFirstNewRecord) {
    const QString deadA = leaveDead(a, T0, 3, "a");
    const QString deadB = leaveDead(b, T0 + 60000, 2, "b");
    Keeper keeper;
    std::unique_ptr<CaptureSession> session = sessionOn(a, keeper);
    // Notes how many records the consumer held at each event. "restored 3" shows that the old
    // records were delivered before the event was sent, and "opened 3" that nothing new had
    // slipped in by then.
    std::vector<std::string> order;
    QObject::connect(session.get(), &CaptureSession::happened, session.get(),
                     [&](const SessionEvent& e) {
                         if (e.kind == SessionEvent::Kind::Restored)
                             order.push_back("restored " + std::to_string(keeper.records.size()));
                         if (e.kind == SessionEvent::Kind::LineOpened)
                             order.push_back("opened " + std::to_string(keeper.records.size()));
                     });
    const CaptureSession::Started started = session->start({});
    ASSERT_TRUE(started.restored);
    EXPECT_EQ(started.restored->path, deadA);
    EXPECT_EQ(started.lineError, QString());
    EXPECT_EQ(order, (std::vector<std::string>{"restored 3", "opened 3"}));
    EXPECT_FALSE(session->start({}).restored); // once
    a.write(frame(1));
    ASSERT_TRUE(waitFor([&] { return keeper.records.size() == 4; }));
    EXPECT_EQ(keeper.records[3].line, formatRecord(frame(1)));
    ASSERT_TRUE(session->recorder().flush());
    EXPECT_EQ(session->recorder().status().file, deadA);
    EXPECT_TRUE(QFileInfo::exists(deadB + QStringLiteral(".lock"))); // left as it was
    // Ends the session without anyone to ask. Written is the result when everything reached the
    // file, and the lock of the recording is gone afterwards.
    EXPECT_EQ(session->finish(CaptureSession::Ending::Unattended), CaptureSession::Ended::Written);
    EXPECT_FALSE(QFileInfo::exists(deadA + QStringLiteral(".lock")));
}

// The recording is named by the line's port; a new port starts its own file.
TEST_F(TwoPorts, TheLinesPortNamesItsRecordings) {
    Keeper keeper;
    std::unique_ptr<CaptureSession> session = sessionOn(a, keeper);
    session->open();
    a.write(frame(1));
    ASSERT_TRUE(waitFor([&] { return keeper.records.size() == 1; }));
    // The rate stays and the port alone changes, which must be enough both to reopen the line and
    // to start another recording.
    session->reopenWith(b.path(), 9600);
    b.write(frame(2));
    ASSERT_TRUE(waitFor([&] { return keeper.records.size() == 2; }));
    session->close();
    ASSERT_TRUE(session->recorder().close());
    QStringList ports;
    for (const QString& name :
         QDir(folder()).entryList({QStringLiteral("nivrec-*.txt")}, QDir::Files, QDir::Name))
        ports << parseRecordingFileName(name).value_or(RecordingName{}).port;
    QStringList expected{recordingPortName(a.path()), recordingPortName(b.path())};
    expected.sort();
    EXPECT_EQ(ports, expected);
    // The name is taken from the end of the path: for a terminal such as /dev/pts/3 it begins at
    // "pts", without the folder in front.
    EXPECT_TRUE(expected[0].startsWith(QStringLiteral("pts"))) << expected[0].toStdString();
}

TEST_F(Capture, NoDataAlarmGoesUpAtTheLimitGrowsAndTheNextRecordEndsIt) {
    useTestClock();
    session->open();
    pty.write(frame(0));
    ASSERT_TRUE(received(1));
    // The limit is met exactly, not passed: the record came at 1,000,000 on the test's clock, a
    // check at 1,119,999 stays quiet, and the one at 1,120,000 raises the alarm.
    passTime(TwoMinutes - 1);
    EXPECT_TRUE(dataStates.empty());
    passTime(1);
    EXPECT_EQ(dataStates, (DataStates{{true, TwoMinutes}}));
    EXPECT_TRUE(session->dataWatch().stale());
    // While the silence lasts, a further check reports again with the longer time, here 180,000
    // ms, so a front end can show it growing.
    passTime(60000);
    EXPECT_EQ(dataStates.back(), std::make_pair(true, TwoMinutes + 60000));

    pty.write("noise" + frame(1).substr(0, 20)); // no good record: still silent
    spin(100);
    EXPECT_EQ(dataStates.size(), 2u);
    // Completes the frame whose first 20 bytes were sent above, so a part of a frame has to
    // survive between reads. Two records arrive here but the alarm ends once, which makes 3
    // reports in all.
    pty.write(frame(1).substr(20) + frame(2));
    ASSERT_TRUE(received(3));
    EXPECT_EQ(dataStates.back(), std::make_pair(false, TwoMinutes + 60000));
    EXPECT_FALSE(session->dataWatch().stale());
    EXPECT_EQ(dataStates.size(), 3u);
}

// The timer, set for the default limit when the line opened, looks again once the line's pace
// brings the deadline nearer; and never once per record on a fast line.
TEST_F(Capture, APaceLearntBringsTheTimerForward) {
    useTestClock();
    session->open();
    // No record has come yet, so the silence is counted from the opening of the line.
    EXPECT_EQ(session->nextSilenceCheck(), clockMs + TwoMinutes);
    std::string bytes;
    // One frame more than KnownAfter, since a pace is measured between records: n + 1 frames have
    // n gaps.
    for (int n = 0; n < DataWatch::KnownAfter + 1; ++n)
        bytes += frame(n); // at 9600 baud: 33 ms apart
    pty.write(bytes);
    ASSERT_TRUE(received(DataWatch::KnownAfter + 1));
    EXPECT_EQ(session->dataWatch().limitMs(), DataWatch::LeastLimitMs);
    // The test's clock has not moved since the opening, so the deadline is nearer purely because
    // the limit shrank. The timer has to agree with the deadline, or the alarm would come late.
    EXPECT_EQ(session->nextSilenceCheck(), clockMs + DataWatch::LeastLimitMs);
    EXPECT_EQ(session->nextSilenceCheck(), session->dataWatch().deadline());
}

// No record is sent at all: the limit counts from the opening, with 6,999 ms still quiet and 7,000
// ms enough to raise the alarm.
TEST_F(Capture, TheLimitSetForThePortHoldsWhateverThePace) {
    session->setNoDataLimit(7000);
    useTestClock();
    session->open();
    passTime(6999);
    EXPECT_TRUE(dataStates.empty());
    passTime(1);
    EXPECT_EQ(dataStates, (DataStates{{true, 7000}}));
}

TEST_F(Capture, ALostLineEndsTheAlarmAndALineThatIsNotOpenRaisesNone) {
    useTestClock();
    session->open();
    passTime(TwoMinutes);
    ASSERT_EQ(dataStates, (DataStates{{true, TwoMinutes}}));
    pty.closeMaster();
    ASSERT_TRUE(
        waitFor([&] { return session->lineState() == CaptureSession::LineState::Retrying; }));
    // Losing the line takes the alarm down, since silence is expected of a line that is not there.
    // That makes the second report, and the long waits that follow, first while retrying and then
    // closed, must add none.
    EXPECT_EQ(dataStates.back().first, false);
    passTime(10 * TwoMinutes);
    EXPECT_EQ(dataStates.size(), 2u);
    session->close();
    passTime(10 * TwoMinutes);
    EXPECT_EQ(dataStates.size(), 2u);
}

// The events file after a run with all that can happen: each line its time, its port and what.
TEST_F(Capture, TheEventsFileTellsWhatHappenedInOrder) {
    const QString byId = dir.filePath(QStringLiteral("ttyNIVREC"));
    ASSERT_TRUE(QFile::link(pty.path(), byId));
    session->link().setPort(byId);
    useTestClock();
    const QString events = dir.filePath(QStringLiteral("recordings/") + EventLog::FileName);
    // Reads the whole file again until the text turns up. A file that does not exist yet counts as
    // "not said" and is simply tried again.
    const auto said = [&](const QString& text) {
        return waitFor([&] {
            QFile f(events);
            return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(text);
        });
    };
    // Sends the frames from first up to, but not including, end and waits for end records in
    // total. The calls therefore have to join up: send(20, 21) after send(0, 20) sends one frame
    // and waits for 21. A failed ASSERT in here leaves the lambda, not the test.
    const auto send = [&](int first, int end) {
        std::string bytes;
        for (int n = first; n < end; ++n)
            bytes += frame(n);
        pty.write(bytes);
        ASSERT_TRUE(received(static_cast<std::size_t>(end)));
    };

    session->open();
    send(0, 20);
    ASSERT_TRUE(said(QStringLiteral("recording into")));
    // Moved in a single step, so the first check already finds two minutes of silence and the
    // event file gets one line for it.
    passTime(TwoMinutes);
    send(20, 21);

    // The size read below is the base of the limit, so all records so far have to be in the file
    // first.
    ASSERT_TRUE(session->recorder().flush());
    const QString file = session->recorder().status().file;
    // Leaves 40 bytes of room, so the next record cannot be written whole and the recording has to
    // pause. It is held by pointer so that the limit can be lifted in the middle of the test.
    auto full = std::make_unique<FileSizeLimit>(QFileInfo(file).size() + 40); // < a line
    send(21, 25);
    ASSERT_TRUE(said(QStringLiteral("recording paused")));
    full.reset();
    ASSERT_TRUE(session->recorder().flush());
    ASSERT_TRUE(said(QStringLiteral("recording resumed")));
    session->recorder().rotate();
    send(25, 26);
    // The state and the file are read from one status copy, so the two belong to the same moment.
    // The old file name would mean that the rotation has not taken effect yet.
    ASSERT_TRUE(waitFor([&] {
        const RecordingStatus now = session->recorder().status();
        return now.state == RecordingStatus::State::Recording && now.file != file;
    }));
    ASSERT_TRUE(said(QFileInfo(session->recorder().status().file).fileName()));

    pty.closeMaster();
    QFile::remove(byId);
    ASSERT_TRUE(
        waitFor([&] { return session->lineState() == CaptureSession::LineState::Retrying; }));
    Pty second;
    ASSERT_TRUE(QFile::link(second.path(), byId));
    ASSERT_TRUE(waitFor([&] { return session->isOpen(); }, 2500));
    // Taken while the session still exists; it is needed for the comparison after the session has
    // been destroyed.
    const QString summary = lineSummary(session->link().settings());
    session->close();
    session.reset(); // a clean end: nothing waits unwritten

    QFile f(events);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    // The last line ends in a line break too, so splitting leaves an empty piece at the end. Were
    // it not empty, the file would stop in the middle of a line.
    ASSERT_EQ(lines.takeLast(), QString());
    QStringList what;
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        ASSERT_EQ(fields.size(), 3) << line.toStdString();
        EXPECT_TRUE(parseRecordTime(fields[0].toStdString())) << line.toStdString();
        EXPECT_EQ(fields[1], QStringLiteral("ttyNIVREC"));
        what << fields[2];
    }
    ASSERT_EQ(what.size(), 10) << what.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(what[0], QStringLiteral("line opened ") + summary);
    EXPECT_EQ(what[1], QStringLiteral("recording into ") + QFileInfo(file).fileName());
    EXPECT_TRUE(what[2].startsWith(QStringLiteral("no data for 2 min since ")))
        << what[2].toStdString();
    // "no data for 2 min since " is 24 characters long, so what remains is the time alone and has
    // to parse as one.
    EXPECT_TRUE(parseRecordTime(what[2].mid(24).toStdString())) << what[2].toStdString();
    EXPECT_EQ(what[3], QStringLiteral("data resumed after 2 min"));
    EXPECT_EQ(what[4], QStringLiteral("recording paused: File too large"));
    EXPECT_EQ(what[5], QStringLiteral("recording resumed"));
    EXPECT_TRUE(what[6].startsWith(QStringLiteral("recording into nivrec-")))
        << what[6].toStdString();
    EXPECT_NE(what[6], what[1]);
    EXPECT_EQ(what[7], QStringLiteral("line lost"));
    EXPECT_EQ(what[8], QStringLiteral("line back"));
    EXPECT_EQ(what[9], QStringLiteral("line closed"));
    // The recordings are records only.
    EXPECT_EQ(recorded().size(), 26u);
}

// A by-id folder of the test's own, as the system keeps /dev/serial/by-id: the line is the
// adapter usb-Inst. A device name that must outlive its pseudo-terminal (one another adapter
// may take) is a link of the test's too: ttyUSB0 in the test's folder.
class Adapters : public Capture {
  protected:
    void SetUp() override {
        Capture::SetUp();
        ASSERT_TRUE(QDir().mkpath(byId()));
        // This setting is held outside the session and the fixture, so it would carry over into
        // later tests; TearDown() sets it again for that reason. It has to be in place before any
        // session here opens its line.
        setAdapterFolder(byId());
        plug("usb-Inst", pty.path());
        QObject::connect(session.get(), &CaptureSession::lineStateChanged, session.get(),
                         [this](CaptureSession::LineState s) { states.push_back(s); });
        QObject::connect(
            session.get(), &CaptureSession::portMoved, session.get(),
            [this](const QString& from, const QString& to) { moves.emplace_back(from, to); });
    }
    void TearDown() override { setAdapterFolder(QString()); }

    QString byId() const { return dir.filePath(QStringLiteral("by-id")); }
    QString ttyUSB0() const { return dir.filePath(QStringLiteral("ttyUSB0")); }
    // Points a link (an adapter's in the by-id folder, or a device name) at a device.
    void point(const QString& link, const QString& device) {
        // A link cannot be made over an existing name, so an old one goes first. If there was
        // none, the failed removal does no harm. The device itself is not touched.
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(device, link));
    }
    void plug(const QString& adapter, const QString& device) {
        point(QDir(byId()).filePath(adapter), device);
    }
    // The adapter is pulled out: its line drops and the system takes its link away.
    void pull() {
        pty.closeMaster();
        QFile::remove(QDir(byId()).filePath(QStringLiteral("usb-Inst")));
        ASSERT_TRUE(
            waitFor([&] { return session->lineState() == CaptureSession::LineState::Retrying; }));
    }
    QStringList recordings() const {
        return QDir(dir.filePath(QStringLiteral("recordings")))
            .entryList({QStringLiteral("nivrec-*.txt")}, QDir::Files, QDir::Name);
    }

    using S = CaptureSession::LineState;
    std::vector<S> states;
    // Each portMoved in order, as the port left and the port now used.
    std::vector<std::pair<QString, QString>> moves;
};

TEST_F(Adapters, AnAdapterBackUnderAnotherNameIsReattachedIntoTheSameRecording) {
    session->open();
    // The test named a port and no adapter: opening the line looked up which entry of the by-id
    // folder leads to that device and remembered it.
    EXPECT_EQ(session->link().settings().adapter, QStringLiteral("usb-Inst"));
    pty.write(frame(1));
    ASSERT_TRUE(received(1));
    pull();
    Pty second;
    plug(QStringLiteral("usb-Inst"), second.path());
    ASSERT_TRUE(waitFor([&] { return session->isOpen(); }, 2500));
    EXPECT_EQ(session->link().port(), second.path());
    EXPECT_EQ(moves, (std::vector<std::pair<QString, QString>>{{pty.path(), second.path()}}));
    second.write(frame(2));
    ASSERT_TRUE(received(2));
    EXPECT_EQ(states, (std::vector<S>{S::Connected, S::Retrying, S::Connected}));

    ASSERT_TRUE(session->recorder().flush());
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{formatRecord(frame(1)), formatRecord(frame(2))}));
    // One file for both terminals, still named after the first. The name follows the port that was
    // chosen, not the one the adapter is on now.
    ASSERT_EQ(recordings().size(), 1);
    EXPECT_EQ(parseRecordingFileName(recordings()[0]).value_or(RecordingName{}).port,
              recordingPortName(pty.path()));
    // What the settings file keeps: where the adapter is, and the port chosen.
    const QString file = dir.filePath(QStringLiteral("ComCfg"));
    session->link().storeSettings(file);
    PortSettings stored;
    loadPortSettings(stored, file);
    // Both have to be stored: port tells the next start where to open, and recordingPort() which
    // recordings are its own. After a move the two differ.
    EXPECT_EQ(stored.port, second.path());
    EXPECT_EQ(stored.adapter, QStringLiteral("usb-Inst"));
    EXPECT_EQ(stored.recordingPort(), pty.path());
}

TEST_F(Adapters, AnotherAdapterOnTheOldNameIsNeverOpened) {
    // The session opens ttyUSB0 while usb-Inst leads straight to the terminal. The adapter is
    // recognised because both end at the same device.
    point(ttyUSB0(), pty.path());
    session->link().setPort(ttyUSB0());
    session->open();
    pty.write(frame(1));
    ASSERT_TRUE(received(1));
    pull();
    Pty other;
    point(ttyUSB0(), other.path());
    plug(QStringLiteral("usb-Other"), other.path());
    // The name leads to a working device again, so a retry by name alone would open it. The notice
    // shows that a retry has looked and declined.
    ASSERT_TRUE(waitFor([&] { return !session->lineNotice().isEmpty(); }, 2500));
    EXPECT_EQ(session->lineNotice(),
              QStringLiteral("ttyUSB0 is now another adapter (usb-Other); waiting for usb-Inst"));
    EXPECT_FALSE(session->isOpen());
    EXPECT_EQ(session->link().port(), ttyUSB0());
    other.write(frame(7)); // what it sends is never ours

    Pty third;
    plug(QStringLiteral("usb-Inst"), third.path());
    ASSERT_TRUE(waitFor([&] { return session->isOpen(); }, 2500));
    EXPECT_EQ(session->lineNotice(), QString());
    EXPECT_EQ(session->link().port(), third.path());
    third.write(frame(2));
    ASSERT_TRUE(received(2));
    // Index 1 holds frame 2, so nothing of frame 7 came through from the other adapter's terminal.
    // The refusal also left no trace in the states checked next.
    EXPECT_EQ(keeper.records[1].line, formatRecord(frame(2)));
    EXPECT_EQ(states, (std::vector<S>{S::Connected, S::Retrying, S::Connected}));
}

struct StartCase {
    const char* name;
    const char* file;     // "{pty}": the line usb-Inst is on; "{ttyUSB0}": a name without a device
    const char* openedOn; // empty: refused
    // A part of the error text that must appear when opening is refused; empty for a case that has
    // to open.
    const char* refusal;
};
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

// Adapters is already a googletest fixture, so only the parameter interface is added.
// TestWithParam would bring in a second testing::Test base.
class AtStart : public Adapters, public testing::WithParamInterface<StartCase> {};

// Settings from a file, as a window has them at its start.
TEST_P(AtStart, TheRememberedAdapterDecidesWhatOpens) {
    const StartCase& c = GetParam();
    Pty other;
    plug(QStringLiteral("usb-Other"), other.path());
    // The paths exist only at run time, so the table uses placeholders. The text is taken by value
    // because replace() changes the string it is called on.
    const auto expand = [&](QString text) {
        return text.replace(QStringLiteral("{pty}"), pty.path())
            .replace(QStringLiteral("{other}"), other.path())
            .replace(QStringLiteral("{ttyUSB0}"), ttyUSB0());
    };
    const QString file = dir.filePath(QStringLiteral("ComCfg"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(expand(QString::fromLatin1(c.file)).toUtf8());
    // Closed before it is loaded, so that buffered text is on disk when the settings are read.
    f.close();
    session->link().loadSettings(file);
    try {
        session->open();
        // Reached only if open() did not throw, which is right for a case without a refusal and
        // fails one that has it.
        EXPECT_STREQ(c.refusal, "");
    } catch (const SerialError& e) {
        // An empty refusal would be found in any text, so the second condition makes an unexpected
        // error fail in the cases that should have opened.
        EXPECT_TRUE(e.reason().contains(QLatin1String(c.refusal)) && *c.refusal)
            << e.reason().toStdString();
    }
    EXPECT_EQ(session->isOpen(), *c.openedOn != '\0');
    if (session->isOpen()) {
        EXPECT_EQ(session->link().port(), expand(QString::fromLatin1(c.openedOn)));
    }
}

// The first file names no adapter, so its port opens whichever adapter is on it. In the second the
// port leads nowhere, but usb-Inst is found on the fixture's terminal. In the third usb-Gone is
// nowhere and its port belongs to usb-Other, so nothing opens.
INSTANTIATE_TEST_SUITE_P(
    Cases, AtStart,
    testing::Values(StartCase{"AFileWithoutAnAdapterOpensItsPortAsBefore",
                              "[ComPort1]\nPort={other}\n", "{other}", ""},
                    StartCase{"TheAdapterUnderAnotherNameOpensThere",
                              "[ComPort1]\nPort={ttyUSB0}\nAdapter=usb-Inst\n", "{pty}", ""},
                    StartCase{"ANameHeldByAnotherAdapterIsRefused",
                              "[ComPort1]\nPort={other}\nAdapter=usb-Gone\n", "",
                              "is now another adapter (usb-Other), not usb-Gone"}),
    [](const testing::TestParamInfo<StartCase>& p) { return std::string(p.param.name); });

// A run that died after its adapter moved: the next start finds its recording, named after
// the port chosen, and goes on in it.
TEST_F(Adapters, ARecordingLeftAfterAMoveIsRestoredAtTheNextStart) {
    constexpr std::int64_t T0 = 1797413400000; // 2026-12-16T09:30:00Z
    const QString folder = dir.filePath(QStringLiteral("recordings"));
    // Named after ttyUSB0, while the settings below put the line on the terminal. Only ChosenPort
    // links the two; a search by the current port would miss this file.
    const QString dead = QDir(folder).filePath(recordingFileName(T0, ttyUSB0()));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile f(dead);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write((recordTimeText(T0) + "\tbefore\r\n").c_str());
    f.close();
    leaveStaleLock(dead);

    const QString file = dir.filePath(QStringLiteral("ComCfg"));
    QFile cfg(file);
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write(QStringLiteral("[ComPort1]\nPort=%1\nAdapter=usb-Inst\nChosenPort=%2\n")
                  .arg(pty.path(), ttyUSB0())
                  .toUtf8());
    cfg.close();
    // Starts from the old session's settings to keep the recordings folder and replaces the line's
    // part. The new session knows nothing of the old one's consumer, so that is set again.
    LineSettings settings = session->settings();
    loadPortSettings(settings.line, file);
    session = std::make_unique<CaptureSession>(settings);
    session->setConsumer(&keeper);
    const CaptureSession::Started started = session->start({});
    ASSERT_TRUE(started.restored);
    EXPECT_EQ(started.restored->path, dead);
    pty.write(frame(1));
    // One restored record and one new one.
    ASSERT_TRUE(received(2));
    ASSERT_TRUE(session->recorder().flush());
    EXPECT_EQ(session->recorder().status().file, dead);
}

// A real broker, a subscriber to station "bench"'s records, and the settings that publish there.
class CaptureToBroker : public Capture {
  protected:
    void SetUp() override {
        Capture::SetUp();
        QDir().mkpath(dir.filePath(QStringLiteral("broker")));
        broker = std::make_unique<MqttBroker>(dir.filePath(QStringLiteral("broker")));
        broker->start();
        // Subscribed before any session publishes, so the first record is not missed.
        subscriber = std::make_unique<MqttSubscriber>(broker->port(), "nivrec/bench/records");
        settings.enabled = true;
        settings.url = QStringLiteral("mqtt://127.0.0.1:%1").arg(broker->port());
        settings.station = QStringLiteral("bench");
    }
    // The seqs the subscriber has seen, each once.
    std::set<int> seqs() const {
        // A set, because a broker may deliver a message more than once. A payload without a seq
        // would count as 0, which a check on the smallest value brings to light.
        std::set<int> found;
        for (const auto& m : subscriber->messages())
            found.insert(QJsonDocument::fromJson(QByteArray::fromStdString(m.payload))
                             .object()
                             .value(QStringLiteral("seq"))
                             .toInt());
        return found;
    }

    std::unique_ptr<MqttBroker> broker;
    std::unique_ptr<MqttSubscriber> subscriber;
    PublishSettings settings;
};

TEST_F(CaptureToBroker, EveryRecordReachesABrokerWithItsSeq) {
    // Given before the start, which then brings up the publisher; an empty publishError says that
    // it could.
    ASSERT_TRUE(session->publish(settings));
    ASSERT_EQ(session->start({}).publishError, QString());
    ASSERT_TRUE(waitFor(
        [&] { return session->publishing().state() == Publishing::State::Connected; }, 10000))
        << session->publishing().text().toStdString();
    std::string bytes;
    for (int n = 0; n < 50; ++n)
        bytes += frame(n);
    pty.write(bytes);
    ASSERT_TRUE(received(50));
    ASSERT_TRUE(subscriber->wait(
        [](const std::vector<MqttSubscriber::Message>& m) { return m.size() >= 50; }, 20000));
    const auto messages = subscriber->messages();
    for (int n = 0; n < 50; ++n) {
        const QJsonObject r =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(messages[static_cast<std::size_t>(n)].payload))
                .object();
        // Numbering starts at 1, so frame 0 carries seq 1 and frame 49 carries seq 50.
        EXPECT_EQ(r.value(QStringLiteral("seq")).toInt(), n + 1);
        EXPECT_EQ(r.value(QStringLiteral("line")).toString().toStdString(), formatRecord(frame(n)));
    }
    // A new recordings folder: publishing follows it, and seq goes on.
    session->setRecordingsFolder(dir.filePath(QStringLiteral("elsewhere")));
    ASSERT_TRUE(waitFor(
        [&] { return session->publishing().state() == Publishing::State::Connected; }, 10000))
        << session->publishing().text().toStdString();
    EXPECT_EQ(session->publishing().folder(), dir.filePath(QStringLiteral("elsewhere")));
    bytes.clear();
    for (int n = 50; n < 60; ++n)
        bytes += frame(n);
    pty.write(bytes);
    ASSERT_TRUE(received(60));
    ASSERT_TRUE(subscriber->wait(
        [](const std::vector<MqttSubscriber::Message>& m) {
            // The comma closes the number, so 60 does not match 600. The last message is examined
            // instead of the count, as a repeated message would make the count reach 60 too early.
            return !m.empty() && m.back().payload.find("\"seq\":60,") != std::string::npos;
        },
        20000));
    const std::set<int> got = seqs();
    EXPECT_EQ(got.size(), 60u);
    EXPECT_EQ(*got.rbegin(), 60);
    session->close();
    EXPECT_TRUE(session->publishing().stop(5000));
}

// Record to Disk off: nothing goes to the recordings folder, yet every record reaches the broker
// through the spool, which loses what was acknowledged; switched on again, seq goes on.
TEST_F(CaptureToBroker, WithoutRecordingEveryRecordIsPublishedThroughASpoolThatEmpties) {
    const QString spool = dir.filePath(QStringLiteral("spool"));
    session->setSpoolFolder(spool);
    session->setRecording(false);
    EXPECT_FALSE(session->recorder().isEnabled()); // nothing to publish: nothing kept
    ASSERT_TRUE(session->publish(settings));
    ASSERT_EQ(session->start({}).publishError, QString());
    EXPECT_EQ(session->publishing().folder(), spool);
    const auto send = [&](int first, int end) {
        std::string bytes;
        for (int n = first; n < end; ++n)
            bytes += frame(n);
        pty.write(bytes);
        ASSERT_TRUE(received(static_cast<std::size_t>(end)));
    };
    send(0, 30);
    // Waits on distinct seqs and not on messages, so a message delivered twice cannot stand in for
    // one that is missing.
    ASSERT_TRUE(waitFor([&] { return seqs().size() >= 30; }, 20000));
    EXPECT_TRUE(recorded().empty()); // the recordings folder holds nothing

    session->setRecording(true); // back to the recordings folder: the spool's file closes
    send(30, 40);
    ASSERT_TRUE(waitFor([&] { return seqs().size() >= 40; }, 20000));
    // 40 different numbers from 1 to 40 leave no room for a gap or a restart where the recording
    // moved from the spool to the recordings folder. Of these, frames 30 to 39 were sent after the
    // switch, hence the 10 recorded lines that follow.
    const std::set<int> got = seqs();
    EXPECT_EQ(got.size(), 40u);
    EXPECT_EQ(*got.begin(), 1);
    EXPECT_EQ(*got.rbegin(), 40);
    EXPECT_EQ(recorded().size(), 10u);
    // Acknowledged and closed: the spool lets its recording go.
    EXPECT_TRUE(waitFor(
        [&] {
            return QDir(spool).entryList({QStringLiteral("nivrec-*.txt")}, QDir::Files).isEmpty();
        },
        10000))
        << QDir(spool).entryList().join(QLatin1Char(' ')).toStdString();
    session->close();
    session->publishing().stop(5000);
}

TEST_F(CaptureToBroker, TheStatusSaysStaleWhileTheAlarmIsUpAndOnlineOnceRecordsCome) {
    MqttSubscriber status(broker->port(), "nivrec/bench/status");
    const auto statuses = [&] {
        std::vector<std::string> said;
        for (const auto& m : status.messages())
            said.push_back(m.payload);
        return said;
    };
    // Waits until the count-th status, counted from 1, has come and is the given text. Earlier
    // ones are not looked at here; the full list is compared at the end.
    const auto saysNext = [&](const char* text, std::size_t count) {
        return status.wait(
            [&](const std::vector<MqttSubscriber::Message>& m) {
                return m.size() >= count && m[count - 1].payload == text;
            },
            20000);
    };
    useTestClock();
    ASSERT_TRUE(session->publish(settings));
    ASSERT_EQ(session->start({}).publishError, QString());
    ASSERT_TRUE(saysNext("online", 1));
    pty.write(frame(0));
    ASSERT_TRUE(received(1));
    passTime(TwoMinutes);
    ASSERT_TRUE(saysNext("stale", 2)) << statuses().size();
    EXPECT_TRUE(session->publishing().isStale());
    pty.write(frame(1));
    ASSERT_TRUE(received(2));
    ASSERT_TRUE(saysNext("online", 3)) << statuses().size();
    // A publisher started while the alarm is up says so from its first word.
    passTime(TwoMinutes);
    ASSERT_TRUE(saysNext("stale", 4));
    // Publishing again replaces the running publisher: the old one signs off with "offline" and
    // the new one opens with "stale", not "online". That turns 4 statuses into 6.
    ASSERT_TRUE(session->publish(settings));
    ASSERT_TRUE(waitFor([&] { return statuses().size() >= 6; }, 20000));
    EXPECT_EQ(statuses(),
              (std::vector<std::string>{"online", "stale", "online", "stale", "offline", "stale"}));
    session->close();
    session->publishing().stop(5000);
}

TEST_F(CaptureToBroker, TheStatusSaysStaleWhileALostLineIsRetried) {
    MqttSubscriber status(broker->port(), "nivrec/bench/status");
    // Compares the whole list, so an extra status in between makes the wait run out instead of
    // passing unnoticed.
    const auto says = [&](std::vector<std::string> wanted) {
        return status.wait(
            [&](const std::vector<MqttSubscriber::Message>& m) {
                std::vector<std::string> said;
                for (const auto& message : m)
                    said.push_back(message.payload);
                return said == wanted;
            },
            20000);
    };
    ASSERT_TRUE(session->publish(settings));
    ASSERT_EQ(session->start({}).publishError, QString());
    ASSERT_TRUE(says({"online"}));
    // The test's clock is not used and no time is passed, so the "stale" that follows comes from
    // the lost line and not from the no-data limit.
    pty.closeMaster();
    ASSERT_TRUE(
        waitFor([&] { return session->lineState() == CaptureSession::LineState::Retrying; }));
    EXPECT_TRUE(says({"online", "stale"}));
    session->close(); // the user's choice: nothing is missing
    EXPECT_TRUE(says({"online", "stale", "online"}));
    session->publishing().stop(5000);
}

} // namespace
