#include "forms/MainWindow.h"
#include "recording/Recorder.h"
#include "recording/RecordingNames.h"

#include "FileSizeLimit.h"
#include "FormFixture.h"
#include "StaleLock.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSettings>

#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;
using testframes::frameOf;
using testframes::payloadOf;

namespace {

QString fullOf(unsigned n) {
    return QString::fromStdString(formatRecord(frameOf(payloadOf(n))));
}

class Recording : public FormFixture {
  protected:
    Recorder* recorder() const { return child<Recorder>("recorder"); }
    QStringList files() const {
        return QDir(recordings()).entryList({"nivrec-*.txt"}, QDir::Files, QDir::Name);
    }
    QList<QByteArray> lines(const QString& file) const {
        QFile f(QDir(recordings()).filePath(file));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QList<QByteArray> out = f.readAll().split('\n');
        if (!out.isEmpty() && out.back().isEmpty()) out.pop_back();
        return out;
    }
    // Starts, records `before` records, then fills the disk so that the `during` records
    // that follow pause the recording. The disk stays full while the limit lives.
    std::unique_ptr<FileSizeLimit> recordUntilTheDiskIsFull(unsigned before, unsigned during) {
        start();
        sendFrames(1, before);
        EXPECT_TRUE(waitForRecords(before));
        EXPECT_TRUE(recorder()->flush());
        const qint64 size = QFileInfo(QDir(recordings()).filePath(files().value(0))).size();
        auto full = std::make_unique<FileSizeLimit>(static_cast<rlim_t>(size) + 40); // < a line
        sendFrames(before + 1, during);
        EXPECT_TRUE(waitForRecords(before + during));
        EXPECT_TRUE(
            waitFor([&] { return label("recordingLabel").startsWith("Recording paused: "); }));
        return full;
    }
    // A recording left by a program that died while recording into it.
    void leaveDeadRecording(const QString& name, const QByteArray& text) const {
        QDir().mkpath(recordings());
        const QString file = QDir(recordings()).filePath(name);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        leaveStaleLock(file);
    }
};

TEST_F(Recording, EveryRecordGoesToTheRunsFileWithItsArrivalTime) {
    start();
    EXPECT_EQ(label("recordingLabel"), "Recording");
    sendFrames(1, 3);
    ASSERT_TRUE(waitForRecords(3));
    ASSERT_TRUE(recorder()->flush());
    ASSERT_EQ(files().size(), 1);
    // Named by the line's port (a pseudo-terminal, /dev/pts/N) and the first record's UTC time.
    EXPECT_TRUE(
        QRegularExpression("^nivrec-pts\\d+-\\d{8}T\\d{6}Z\\.txt$").match(files()[0]).hasMatch())
        << files()[0].toStdString();
    const QList<QByteArray> got = lines(files()[0]);
    ASSERT_EQ(got.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QDateTime at =
            QDateTime::fromMSecsSinceEpoch(form->records().arrivalTime(static_cast<std::size_t>(i)))
                .toUTC();
        EXPECT_EQ(got[i], at.toString("yyyy-MM-ddTHH:mm:ss.zzzZ").toLatin1() + '\t' +
                              fullOf(static_cast<unsigned>(i + 1)).toLatin1() + '\r');
    }
    const QString file = QDir(recordings()).filePath(files()[0]);
    EXPECT_TRUE(waitFor([&] { return panel("recordingLabel")->toolTip() == file; }));
    EXPECT_EQ(label("recordingLabel"), "Recording");
}

TEST_F(Recording, ClearStartsANewFileAndKeepsTheOld) {
    start();
    sendFrames(1, 2);
    ASSERT_TRUE(waitForRecords(2));
    dialogs->answers = {QMessageBox::Yes};
    action("clearAction")->trigger();
    spin(1100); // a new file is named by its first record's second
    sendFrames(3, 1);
    ASSERT_TRUE(waitForRecords(1));
    ASSERT_TRUE(recorder()->flush());
    ASSERT_EQ(files().size(), 2);
    EXPECT_EQ(lines(files()[0]).size(), 2);
    EXPECT_EQ(lines(files()[1]).size(), 1);
}

TEST_F(Recording, AnsweringNoAtCloseKeepsTheRecordingAndItsFileIsClosed) {
    start();
    sendFrames(1, 2);
    ASSERT_TRUE(waitForRecords(2));
    dialogs->answers = {QMessageBox::No};
    ASSERT_TRUE(form->close());
    ASSERT_EQ(files().size(), 1);
    EXPECT_EQ(lines(files()[0]).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(QDir(recordings()).filePath(files()[0] + ".lock")));
    form.reset();
    start(); // a recording closed cleanly is not offered again
    EXPECT_TRUE(dialogs->notices.empty());
    EXPECT_EQ(form->records().count(), 0u);
}

// A recording of an earlier version names no port: its records come back, and new ones go to a
// file named by the port, so that no other port's publishing ever takes them for its own.
TEST_F(Recording, ARunThatDiedIsRestoredAtTheNextStartAndGoesOnInAFileOfItsPort) {
    const QByteArray old = "2026-12-16T09:30:00.123Z\t" + fullOf(1).toLatin1() + "\r\n" +
                           "garbage without a tab\r\n" + "2026-12-16T09:30:00.456Z\t" +
                           fullOf(2).toLatin1() + "\r\n" + "2026-12-16T09:30:0";
    leaveDeadRecording("nivrec-20261216-093000.txt", old);
    start();
    ASSERT_EQ(dialogs->notices.size(), 1u);
    EXPECT_TRUE(dialogs->notices[0].text.startsWith("2 records were restored from " +
                                                    QDir(recordings()).filePath(files()[0])));
    EXPECT_TRUE(dialogs->notices[0].text.contains("1 damaged line was skipped"));
    EXPECT_TRUE(dialogs->messages.empty()); // nothing waited for an answer
    ASSERT_TRUE(link()->isOpen());
    ASSERT_EQ(form->records().count(), 2u);
    EXPECT_EQ(form->records().arrivalTime(1), 1797413400456);
    EXPECT_EQ(form->records().fullLine(0), fullOf(1).toStdString());
    EXPECT_TRUE(form->recordsPane().isModified()); // the close question will ask

    sendFrames(3, 1);
    ASSERT_TRUE(waitForRecords(3));
    ASSERT_TRUE(recorder()->flush());
    ASSERT_EQ(files().size(), 2);
    EXPECT_EQ(lines("nivrec-20261216-093000.txt").size(), 3); // the cut line is gone
    EXPECT_FALSE(QFileInfo::exists(QDir(recordings()).filePath("nivrec-20261216-093000.txt.lock")));
    const QString ours = files()[1];
    EXPECT_TRUE(ours.startsWith("nivrec-" + recordingPortName(pty.path()) + "-"))
        << ours.toStdString();
    const QList<QByteArray> got = lines(ours);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].endsWith('\t' + fullOf(3).toLatin1() + '\r'));
}

// A recording named by the window's port: restored once the window knows its port, when the
// line opens; another port's, left beside it, stays as it was.
TEST_F(Recording, ARunOfThisPortThatDiedIsRestoredWhenTheLineOpens) {
    const QString ours = "nivrec-pts" + pty.path().section('/', -1) + "-20261216T093000Z.txt";
    leaveDeadRecording(ours, "2026-12-16T09:30:00.123Z\t" + fullOf(1).toLatin1() + "\r\n");
    leaveDeadRecording("nivrec-ttyUSB9-20261216T093100Z.txt",
                       "2026-12-16T09:31:00.000Z\t" + fullOf(9).toLatin1() + "\r\n");
    start();
    ASSERT_TRUE(link()->isOpen());
    ASSERT_EQ(form->records().count(), 1u);
    EXPECT_EQ(form->records().fullLine(0), fullOf(1).toStdString());
    ASSERT_EQ(dialogs->notices.size(), 1u); // said, as any restore is
    EXPECT_TRUE(dialogs->notices[0].text.startsWith("1 record was restored from "))
        << dialogs->notices[0].text.toStdString();
    EXPECT_TRUE(dialogs->notices[0].text.contains(ours));
    sendFrames(2, 1);
    ASSERT_TRUE(waitForRecords(2));
    ASSERT_TRUE(recorder()->flush());
    EXPECT_EQ(files(), (QStringList{ours, "nivrec-ttyUSB9-20261216T093100Z.txt"}));
    EXPECT_EQ(lines(ours).size(), 2);
    EXPECT_TRUE(
        QFileInfo::exists(QDir(recordings()).filePath("nivrec-ttyUSB9-20261216T093100Z.txt.lock")));
}

TEST_F(Recording, AFullDiskPausesRecordingWithTheReasonAndResumesWithoutAGap) {
    const auto full = recordUntilTheDiskIsFull(2, 20);
    EXPECT_EQ(panel("recordingLabel")->toolTip(), "File too large");
    EXPECT_EQ(form->records().count(), 22u); // the list goes on
    full->lift();
    EXPECT_TRUE(waitFor([&] { return label("recordingLabel") == "Recording"; }, 10000));
    ASSERT_TRUE(recorder()->flush());
    const QList<QByteArray> got = lines(files()[0]);
    ASSERT_EQ(got.size(), 22);
    for (int i = 0; i < 22; ++i)
        EXPECT_TRUE(got[i].endsWith('\t' + fullOf(static_cast<unsigned>(i + 1)).toLatin1() + '\r'))
            << i;
}

TEST_F(Recording, ClosingWhileRecordingIsPausedAsksFirst) {
    const auto full = recordUntilTheDiskIsFull(1, 5);

    dialogs->answers = {QMessageBox::No, QMessageBox::No}; // no save; do not close anyway
    EXPECT_FALSE(form->close());
    ASSERT_EQ(dialogs->messages.size(), 2u);
    EXPECT_TRUE(dialogs->messages[1].text.startsWith("Recording is paused"));
    EXPECT_EQ(dialogs->messages[1].detail, "File too large");
    EXPECT_TRUE(link()->isOpen()); // still receiving

    full->lift();
    ASSERT_TRUE(recorder()->flush());
    dialogs->answers = {QMessageBox::No};
    EXPECT_TRUE(form->close());
    ASSERT_EQ(files().size(), 1);
    EXPECT_EQ(lines(files()[0]).size(), 6);
}

// The reader looks at a streaming line every 44 ms: records sent just before Exit are still in
// the device then, and must reach the recording all the same.
TEST_F(Recording, RecordsSentRightBeforeExitAreInTheRecording) {
    start();
    sendFrames(1, 1); // a batch: the reader now waits before it looks again
    ASSERT_TRUE(waitForRecords(1));
    sendFrames(2, 20);
    dialogs->answers = {QMessageBox::No};
    ASSERT_TRUE(form->close());
    EXPECT_EQ(form->records().count(), 21u);
    ASSERT_EQ(files().size(), 1);
    const QList<QByteArray> got = lines(files()[0]);
    ASSERT_EQ(got.size(), 21);
    EXPECT_TRUE(got[20].endsWith('\t' + fullOf(21).toLatin1() + '\r'));
}

TEST_F(Recording, ACancelledCloseLeavesTheLineAndTheRecordingAsTheUserHadThem) {
    const auto full = recordUntilTheDiskIsFull(1, 5);
    action("connectAction")->trigger(); // the user disconnects
    ASSERT_FALSE(link()->isOpen());
    const QStringList before = files();
    dialogs->answers = {QMessageBox::No, QMessageBox::No}; // no save; do not close anyway
    EXPECT_FALSE(form->close());
    EXPECT_FALSE(link()->isOpen()); // not reopened behind the user's back
    full->lift();
    ASSERT_TRUE(recorder()->flush());
    EXPECT_EQ(files(), before); // the same file, no new one
    EXPECT_EQ(lines(files()[0]).size(), 6);
}

// SIGTERM, SIGINT and SIGHUP: nobody answers questions, nothing received is lost.
TEST_F(Recording, AnUnattendedCloseKeepsWhatWasReceivedWithoutAsking) {
    for (const bool recording : {true, false}) {
        SCOPED_TRACE(recording ? "recording" : "not recording");
        QDir(recordings()).removeRecursively();
        start();
        if (!recording) action("recordAction")->trigger();
        sendFrames(1, 1);
        ASSERT_TRUE(waitForRecords(1));
        sendFrames(2, 9);
        form->closeUnattended();
        EXPECT_FALSE(form->isVisible());
        EXPECT_TRUE(dialogs->messages.empty());
        EXPECT_FALSE(link()->isOpen());
        ASSERT_EQ(files().size(), 1);
        const QList<QByteArray> got = lines(files()[0]);
        ASSERT_EQ(got.size(), 10);
        EXPECT_TRUE(got[9].endsWith('\t' + fullOf(10).toLatin1() + '\r'));
        EXPECT_TRUE(QDir(recordings()).entryList({"*.lock"}).isEmpty());
        form.reset();
        if (!recording) { // Record to Disk stays off for the next start
            start();
            EXPECT_FALSE(action("recordAction")->isChecked());
            action("recordAction")->trigger();
            form.reset();
        }
    }
}

TEST_F(Recording, TheFileMenuSwitchesRecordingAndChoosesItsFolderForGood) {
    start();
    action("recordAction")->trigger();
    EXPECT_FALSE(action("recordAction")->isChecked());
    EXPECT_EQ(label("recordingLabel"), "Not recording");
    sendFrames(1, 1);
    ASSERT_TRUE(waitForRecords(1));
    ASSERT_TRUE(recorder()->flush());
    EXPECT_TRUE(files().isEmpty());

    const QString elsewhere = path("elsewhere");
    dialogs->folders = {elsewhere};
    action("recordingsFolderAction")->trigger();
    action("openRecordingsAction")->trigger();
    EXPECT_EQ(dialogs->openedFolders, QStringList{elsewhere});

    dialogs->answers = {QMessageBox::No};
    form->close();
    form.reset();
    start(); // the choices were kept
    EXPECT_FALSE(action("recordAction")->isChecked());
    action("recordAction")->trigger();
    sendFrames(2, 1);
    ASSERT_TRUE(waitForRecords(1));
    ASSERT_TRUE(recorder()->flush());
    EXPECT_EQ(QDir(elsewhere).entryList({"nivrec-*.txt"}, QDir::Files).size(), 1);
}

TEST_F(Recording, TheChoiceOfWhenANewFileStartsIsKeptForEveryWindow) {
    start();
    EXPECT_TRUE(action("rotation-daily")->isChecked());
    EXPECT_EQ(recorder()->rotation(), RecordingRotation::daily());
    action("rotation-hourly")->trigger();
    EXPECT_EQ(recorder()->rotation(), RecordingRotation::hourly());
    dialogs->answers = {QMessageBox::No};
    form->close();
    form.reset();
    start();
    EXPECT_TRUE(action("rotation-hourly")->isChecked());
    EXPECT_EQ(recorder()->rotation(), RecordingRotation::hourly());
    dialogs->answers = {QMessageBox::No};
    form->close();
    form.reset();

    // A size set by hand in the preferences is offered and chosen as it stands.
    QSettings(path("nivrec.ini"), QSettings::IniFormat)
        .setValue(QStringLiteral("Recording/Rotate"), QStringLiteral("250MB"));
    start();
    ASSERT_NE(form->findChild<QAction*>("rotation-250MB"), nullptr);
    EXPECT_TRUE(action("rotation-250MB")->isChecked());
    EXPECT_EQ(recorder()->rotation().sizeLimit(), 250'000'000);
}

struct SyncCase {
    const char* name;
    const char* seconds; // as written in nivrec.ini; null for none
    int expectedMs;
};

class SyncInterval : public Recording, public testing::WithParamInterface<SyncCase> {};

TEST_P(SyncInterval, ComesFromThePreferencesWhenInItsRange) {
    const SyncCase& c = GetParam();
    QFile prefs(path("nivrec.ini"));
    ASSERT_TRUE(prefs.open(QIODevice::Append));
    if (c.seconds) prefs.write(QByteArray("SyncSeconds=") + c.seconds + "\n");
    prefs.close();
    start();
    EXPECT_EQ(recorder()->syncInterval(), c.expectedMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncInterval,
    testing::Values(SyncCase{"Default", nullptr, 1000}, SyncCase{"SdCard", "30", 30000},
                    SyncCase{"Shortest", "0.1", 100}, SyncCase{"Longest", "60", 60000},
                    SyncCase{"BelowTheRangeIsTheDefault", "0.01", 1000},
                    SyncCase{"AboveTheRangeIsTheDefault", "600", 1000},
                    SyncCase{"NotANumber", "fast", 1000}, SyncCase{"NaN", "nan", 1000}),
    [](const testing::TestParamInfo<SyncCase>& p) { return std::string(p.param.name); });

} // namespace
