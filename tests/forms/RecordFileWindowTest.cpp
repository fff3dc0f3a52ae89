/*
 * Opens recordings in windows of their own and checks what they show as the files grow, shrink or
 * vanish, and what saving and exporting write. Tests put files in the fixture's folder, open them
 * directly or through the main window, and wait for the expected line count, because records may
 * still be loading when the window appears. File dialogs are answered from lists in dialogs, which
 * must be filled before the action is triggered.
 */
#include "forms/RecordFileWindow.h"
#include "forms/MainWindow.h"
#include "forms/RecordView.h"
#include "recording/RecordTime.h"

#include "FormFixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QUrl>

using namespace testsupport;

namespace {

// n serves as both the millisecond offset and the second field, so each line can be recognised by
// either. For n = 1 the time ends in .124 and the short form is "1, 2, 3".
std::string recordingLine(int n) {
    return recordTimeText(1797413400123 + n) + "\t12/34/56/78, " + std::to_string(n) + ", 2, 3\r\n";
}

// Qt promises no order for top-level widgets, so a caller with two windows open has to tell them
// apart by path.
QList<RecordFileWindow*> fileWindows() {
    QList<RecordFileWindow*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<RecordFileWindow*>(w); f && f->isVisible()) windows << f;
    return windows;
}

class FileWindow : public FormFixture {
  protected:
    // A window left open would be counted by the next test. Deleting here also happens before the
    // fixture's own members are destroyed.
    void TearDown() override { qDeleteAll(fileWindows()); }
    QString file(const QString& name, const std::string& bytes) const {
        QFile f(path(name));
        // EXPECT is used because ASSERT can't return from a function that has a value to return.
        // The file is closed, and its bytes handed to the system, when f goes out of scope.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path(name);
    }
    // The path parameter hides the fixture's path() here. A failed assertion leaves only this
    // helper, not the calling test.
    static void add(const QString& path, const std::string& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    static QString text(RecordFileWindow* w, const char* label) {
        return w->findChild<QLabel*>(QLatin1String(label))->text();
    }
    static std::size_t shown(RecordFileWindow* w) {
        return w->findChild<RecordView*>(QStringLiteral("recordView"))->lineCount();
    }
};

TEST_F(FileWindow, OpensARecordingReadOnlyAndShowsItsRecordsAndWhatItSkipped) {
    std::string bytes;
    // The stray line follows record 500, giving 1001 lines in the file for 1000 records and one
    // skipped.
    for (int n = 0; n < 1000; ++n)
        bytes += recordingLine(n) + (n == 500 ? "not a record\r\n" : "");
    RecordFileWindow* w = RecordFileWindow::openWindow(file("run.txt", bytes));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return shown(w) == 1000; }));
    EXPECT_EQ(w->windowTitle(), "run.txt - Nivrec");
    EXPECT_EQ(text(w, "countLabel"), "Records: 1000");
    EXPECT_EQ(text(w, "skippedLabel"), "Skipped: 1 line that is not a record");
    EXPECT_EQ(w->fileState(), "Watching for new records");
    // The skipped line takes no index: the record with n = 999 is still at position 999.
    EXPECT_EQ(w->records().shortLine(999), "999, 2, 3");
    EXPECT_FALSE(w->recordsPane().isModified());
}

TEST_F(FileWindow, FollowsWhatAnotherProgramWritesAndSaysWhenTheFileIsCutOrRemoved) {
    const QString path = file("live.txt", recordingLine(0));
    RecordFileWindow* w = RecordFileWindow::openWindow(path);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return shown(w) == 1; }));
    add(path, recordingLine(1) + recordingLine(2));
    ASSERT_TRUE(waitFor([&] { return shown(w) == 3; }));
    EXPECT_EQ(w->records().shortLine(2), "2, 2, 3");

    // Cuts exactly at the end of the first line, so one whole record remains.
    ASSERT_TRUE(QFile::resize(path, static_cast<qint64>(recordingLine(0).size())));
    ASSERT_TRUE(waitFor([&] { return w->fileState().startsWith("Cut short"); }));
    // The state text may change before the rows do, hence a second wait.
    EXPECT_TRUE(waitFor([&] { return shown(w) == 1; }));

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(waitFor([&] { return w->fileState().startsWith("Removed"); }));
    // Removal doesn't empty the window: what was already read stays.
    EXPECT_EQ(w->records().count(), 1u);
    EXPECT_EQ(w->records().shortLine(0), "0, 2, 3");
}

TEST_F(FileWindow, AFileNobodyWritesIsNotLookedAtAndWhatIsWrittenLaterStillShows) {
    const QString path = file("idle.txt", recordingLine(0));
    RecordFileWindow* w = RecordFileWindow::openWindow(path);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return shown(w) == 1; }));
    auto* watch = w->findChild<FileWatch*>(QStringLiteral("fileWatch"));
    ASSERT_NE(watch, nullptr);
    spin(10 * FileWatch::LookMs); // the look at what came before the watch began
    // The spy is attached only after the opening look has passed, so it counts from a quiet state.
    QSignalSpy looks(watch, &FileWatch::look);
    // Longer than one poll period, so a poll that emitted look for an untouched file would be
    // counted.
    spin(FileWatch::PollMs + 500);
    EXPECT_EQ(looks.count(), 0);
    add(path, recordingLine(1));
    EXPECT_TRUE(waitFor([&] { return shown(w) == 2; }));
}

TEST_F(FileWindow, OpenRecordingAndDroppedFilesOpenBesideTheLiveWindow) {
    start();
    const QString a = file("a.txt", recordingLine(1));
    // These lines have no time and no leading slash-separated field, and the short form must then
    // keep all three numbers.
    const QString b = file("b.txt", "1.5, 2, 3\r\n4, 5, 6\r\n");
    dialogs->filesToOpen.push_back({a});
    action("openRecordingAction")->trigger();
    ASSERT_EQ(fileWindows().size(), 1);
    EXPECT_EQ(fileWindows()[0]->windowFilePath(), a);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(b)});
    // As the desktop delivers a drag: entered, then dropped.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    // sendEvent would deliver the drop regardless, whereas in a real drag Qt withholds it from a
    // widget that did not accept the enter.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    ASSERT_EQ(fileWindows().size(), 2);
    RecordFileWindow* saved =
        fileWindows()[0]->windowFilePath() == b ? fileWindows()[0] : fileWindows()[1];
    ASSERT_TRUE(waitFor([&] { return shown(saved) == 2; }));
    EXPECT_EQ(saved->records().shortLine(1), "4, 5, 6");
    EXPECT_TRUE(form->isVisible()); // the line goes on
}

TEST_F(FileWindow, WhatCannotBeOpenedIsSaidWithItsReason) {
    EXPECT_EQ(RecordFileWindow::openWindow(path("missing.txt")), nullptr);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, "Cannot open " + path("missing.txt"));
    EXPECT_EQ(dialogs->messages[0].detail, "No such file or directory");
    EXPECT_TRUE(fileWindows().isEmpty());
}

TEST_F(FileWindow, SaveAsWritesTheLinesAsShown) {
    RecordFileWindow* w =
        RecordFileWindow::openWindow(file("run.txt", recordingLine(1) + recordingLine(2)));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return shown(w) == 2; }));
    // Switches to full lines, so the saved text includes the first field. The arrival time is
    // still left out.
    w->findChild<QAction*>(QStringLiteral("fullLinesAction"))->trigger();
    // Given without an extension; the file is expected as out.TXT.
    dialogs->saveNames.push_back(path("out"));
    w->findChild<QAction*>(QStringLiteral("saveAsAction"))->trigger();
    QFile out(path("out.TXT"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "12/34/56/78, 1, 2, 3\r\n12/34/56/78, 2, 2, 3\r\n");
}

TEST_F(FileWindow, ExportWritesTheOpenedRecordsAsCsv) {
    RecordFileWindow* w =
        RecordFileWindow::openWindow(file("run.txt", recordingLine(1) + recordingLine(2)));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitFor([&] { return shown(w) == 2; }));
    dialogs->saveNames.push_back(path("out.csv"));
    w->findChild<QAction*>(QStringLiteral("exportAction"))->trigger(); // the dialog as it comes
    QFile out(path("out.csv"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = out.readAll().split('\n');
    ASSERT_EQ(rows.size(), 4); // a header, two records, the end
    // The base time ends in 123 milliseconds and this is the line for n = 1, hence .124.
    EXPECT_TRUE(rows[1].startsWith("2026-12-16T09:30:00.124Z,")) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].contains("12/34/56/78,2,2,3")) << rows[2].toStdString();
}

} // namespace
