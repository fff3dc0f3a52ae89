/*
 * Tests the main window from outside: frames go in on a pseudo-terminal, commands are triggered
 * through their actions, keys or buttons, and results are read from labels, clipboard, files and
 * the record list. The fixture's dialogs object stands in for the user: a test first puts the
 * answers, file names or fonts into it, then triggers the command, then reads the messages and the
 * number of save dialogs it noted. Records arrive through the event loop, so a test waits for
 * their number before it looks at them. Expected lines come from the same formatting functions on
 * the same numbered payloads, so they follow a change of the format.
 */
#include "forms/AboutDialog.h"
#include "forms/RecordView.h"
#include "reception/RecordFormat.h"
#include "recording/RecordingNames.h"
#include "serial/SerialLink.h"

#include "FileSizeLimit.h"
#include "FormFixture.h"

#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

using namespace testsupport;
using testframes::frameOf;
using testframes::payloadOf;

namespace {

// Formats frame n and cuts it to its short form. The copy into std::string is made within the one
// expression, while the temporary full line still exists.
QString shortOf(unsigned n) {
    return QString::fromStdString(std::string(shortLineOf(formatRecord(frameOf(payloadOf(n))))));
}
QString fullOf(unsigned n) {
    return QString::fromStdString(formatRecord(frameOf(payloadOf(n))));
}

// A file that cannot be opened gives a marker text, so a comparison does not mistake it for an
// empty file. It is opened without the Text flag, which leaves the CR LF pairs as they are on
// disk.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class Window : public FormFixture {};

TEST_F(Window, StartsWithItsInitialTextsAndRefreshesAtTheFirstIdleMoment) {
    // The window is built here by hand so that its texts can be read before start() is called on
    // it; the other tests leave this to the fixture.
    form = std::make_unique<MainWindow>(dir.path());
    EXPECT_EQ(form->windowTitle(), recordingPortName(pty.path()) + " - Nivrec"); // its port
    EXPECT_EQ(label("connectionLabel"), "未连接");
    EXPECT_EQ(label("countLabel"), "记录数:");
    EXPECT_EQ(action("connectAction")->text(), "Connect(&C)");
    form->start();
    form->show();
    // The labels and actions are brought up to date from the event loop, so it has to run before
    // the new texts can be checked.
    spin(150);
    EXPECT_EQ(label("connectionLabel"), "Status：Connected");
    EXPECT_EQ(label("settingsLabel"), "Settings:" + pty.path() + ",9600,N,8,1");
    EXPECT_EQ(label("countLabel"), "Received:  0");
    EXPECT_EQ(label("savedFileLabel"), "");
    EXPECT_EQ(action("connectAction")->text(), "Disconnect");
    EXPECT_EQ(action("connectAction")->toolTip(), "Disconnect");
    EXPECT_FALSE(action("saveAction")->isEnabled());
    EXPECT_FALSE(action("copyAction")->isEnabled());
    EXPECT_FALSE(action("clearAction")->isEnabled());
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Window, FramesOnTheLineBecomeCountedRecords) {
    start();
    // Five letters and a line feed: these are the 6 skipped bytes the tool tip reports at the end.
    // They must not become a record or disturb the frames behind them.
    pty.write(std::string("noise\n"));
    sendFrames(1, 3);
    ASSERT_TRUE(waitForRecords(3));
    // The count may lag the records a moment, never more.
    EXPECT_TRUE(waitFor([&] { return label("countLabel") == "Received:  3"; }, 1000));
    EXPECT_EQ(view()->lineCount(), 3u);
    EXPECT_EQ(form->recordsPane().list().visibleLine(2), shortOf(3).toStdString());
    EXPECT_EQ(form->recordsPane().list().alternateLine(0), fullOf(1).toStdString());
    EXPECT_TRUE(action("saveAction")->isEnabled());
    EXPECT_TRUE(action("clearAction")->isEnabled());
    EXPECT_TRUE(panel("countLabel")->toolTip().contains("Good frames: 3"));
    EXPECT_TRUE(panel("countLabel")->toolTip().contains("Bytes skipped looking for STX: 6"));
}

TEST_F(Window, AMinimizedWindowReadsTheLineRelaxedAndStillGetsEveryRecord) {
    start();
    auto* link = form->findChild<SerialLink*>();
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(link->isRelaxed());
    form->showMinimized();
    EXPECT_TRUE(link->isRelaxed());
    // Sent while the link is relaxed, so these frames have to come in through the slower way of
    // reading.
    sendFrames(1, 3);
    ASSERT_TRUE(waitForRecords(3));
    form->showNormal();
    EXPECT_FALSE(link->isRelaxed());
    // A hidden window counts like a minimized one.
    form->hide();
    EXPECT_TRUE(link->isRelaxed());
}

TEST_F(Window, ViewExtraSwitchesTheFormsAndMarksTheListModified) {
    start();
    action("fullLinesAction")->trigger(); // no records: only the check mark
    EXPECT_TRUE(action("fullLinesAction")->isChecked());
    // With an empty list the switch changes no line, so there is nothing to save.
    EXPECT_FALSE(form->recordsPane().isModified());
    sendFrames(1, 2);
    ASSERT_TRUE(waitForRecords(2));
    // Records that arrive after the switch take the chosen form as well.
    EXPECT_EQ(form->recordsPane().list().visibleLine(0), fullOf(1).toStdString());

    dialogs->saveNames = {path("a.txt")};
    action("saveAsAction")->trigger();
    EXPECT_FALSE(form->recordsPane().isModified());
    EXPECT_FALSE(action("saveAction")->isEnabled());
    // The file now holds full lines and the list shows short ones. That difference alone makes the
    // list modified and enables Save again, with no new record.
    action("fullLinesAction")->trigger();
    EXPECT_FALSE(action("fullLinesAction")->isChecked());
    EXPECT_EQ(form->recordsPane().list().visibleLine(1), shortOf(2).toStdString());
    EXPECT_EQ(form->recordsPane().list().alternateLine(1), fullOf(2).toStdString());
    EXPECT_TRUE(form->recordsPane().isModified());
    EXPECT_TRUE(action("saveAction")->isEnabled());
}

TEST_F(Window, ArrivalTimesShowBeforeEachLineAndGoIntoCopyAndSave) {
    start();
    // The two clock readings enclose the sending and the arrival, so both arrival times must lie
    // between them, limits included.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    sendFrames(1, 2);
    ASSERT_TRUE(waitForRecords(2));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_FALSE(action("arrivalTimesAction")->isChecked()); // the list looks as before
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_GE(form->records().arrivalTime(i), before);
        EXPECT_LE(form->records().arrivalTime(i), after);
    }
    // Expected line i: the record's own arrival time in local time to the millisecond, a comma and
    // a space, then the short line. Record i came from frame i + 1.
    const auto shown = [&](std::size_t i) {
        return QDateTime::fromMSecsSinceEpoch(form->records().arrivalTime(i))
                   .toString("yyyy-MM-dd HH:mm:ss.zzz, ") +
               shortOf(static_cast<unsigned>(i + 1));
    };

    action("arrivalTimesAction")->trigger();
    EXPECT_TRUE(action("arrivalTimesAction")->isChecked());
    EXPECT_TRUE(action("saveAction")->isEnabled());
    view()->selectAll();
    action("copyAction")->trigger();
    // Copied lines are joined by a bare line feed with none after the last; the saved file below
    // has CR LF after every line.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shown(0) + "\n" + shown(1));
    dialogs->saveNames = {path("timed.TXT")};
    action("saveAction")->trigger();
    EXPECT_EQ(fileBytes(path("timed.TXT")), (shown(0) + "\r\n" + shown(1) + "\r\n").toLatin1());

    // Switching back takes the times off again, and the copy is that of the plain short lines.
    action("arrivalTimesAction")->trigger();
    view()->selectAll();
    action("copyAction")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shortOf(1) + "\n" + shortOf(2));
}

TEST_F(Window, ClearAsksAndOnlyYesEmptiesBothLists) {
    start();
    sendFrames(1, 2);
    ASSERT_TRUE(waitForRecords(2));
    dialogs->saveNames = {path("kept.txt")};
    action("saveAsAction")->trigger();
    // A record after the save leaves the list modified while its file is known, so the answer No
    // can be seen to keep both the records and the modified mark.
    sendFrames(3, 1);
    ASSERT_TRUE(waitForRecords(3));

    dialogs->answers = {QMessageBox::No};
    action("clearAction")->trigger();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, "Confirm to clear all records?");
    EXPECT_EQ(dialogs->messages[0].caption, "NIVREC");
    EXPECT_EQ(dialogs->messages[0].icon, QMessageBox::Question);
    EXPECT_EQ(dialogs->messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(form->records().count(), 3u);
    EXPECT_TRUE(form->recordsPane().isModified());

    dialogs->answers = {QMessageBox::Yes};
    action("clearAction")->trigger();
    EXPECT_EQ(form->records().count(), 0u);
    EXPECT_FALSE(form->recordsPane().isModified());
    EXPECT_EQ(label("savedFileLabel"), "");
    // The records are gone at once, but the actions and the count label follow in the event loop.
    spin(150);
    EXPECT_FALSE(action("saveAction")->isEnabled());
    EXPECT_FALSE(action("clearAction")->isEnabled());
    EXPECT_EQ(label("countLabel"), "Received:  0");

    sendFrames(4, 1);
    ASSERT_TRUE(waitForRecords(1));
    action("saveAction")->trigger(); // the file is no longer known: asks again
    // Save As ran the first dialog and this Save the second; had the file still been known, the
    // number would have stayed 1.
    EXPECT_EQ(dialogs->saveDialogsRun, 2);
}

TEST_F(Window, SaveWritesTheVisibleLinesWithCrLf) {
    start();
    sendFrames(1, 2);
    ASSERT_TRUE(waitForRecords(2));
    dialogs->saveNames = {path("records")};
    action("saveAction")->trigger();
    const QString file = path("records.TXT"); // the default extension
    EXPECT_EQ(fileBytes(file), (shortOf(1) + "\r\n" + shortOf(2) + "\r\n").toLatin1());
    EXPECT_EQ(label("savedFileLabel"), "Save to: records.TXT");
    EXPECT_FALSE(form->recordsPane().isModified());

    // A marker text: if saving to the known file wrote this label again, the marker would be gone.
    panel("savedFileLabel")->setText("unchanged");
    sendFrames(3, 1);
    ASSERT_TRUE(waitForRecords(3));
    action("fullLinesAction")->trigger();
    action("saveAction")->trigger(); // same file, no question
    EXPECT_EQ(dialogs->saveDialogsRun, 1);
    // The file is written anew, not added to: records 1 and 2, saved before as short lines, are
    // now full lines too.
    EXPECT_EQ(fileBytes(file),
              (fullOf(1) + "\r\n" + fullOf(2) + "\r\n" + fullOf(3) + "\r\n").toLatin1());
    EXPECT_EQ(label("savedFileLabel"), "unchanged");
}

TEST_F(Window, AFailedSaveChangesNothingAndSaysWhy) {
    start();
    sendFrames(1, 1);
    ASSERT_TRUE(waitForRecords(1));
    // The folder does not exist, so the file cannot be created there.
    dialogs->saveNames = {path("missing-folder/out.TXT")};
    form->show();
    action("saveAsAction")->trigger(); // the failure is shown, not thrown
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_TRUE(
        dialogs->messages[0].text.startsWith("Cannot save " + path("missing-folder/out.TXT")));
    EXPECT_EQ(dialogs->messages[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(form->recordsPane().isModified());
    EXPECT_EQ(label("savedFileLabel"), "");
    action("saveAction")->trigger(); // still no known file: asks
    // A name whose save failed is not kept as the list's file, so the second Save has to ask
    // again.
    EXPECT_EQ(dialogs->saveDialogsRun, 2);
}

TEST_F(Window, AFullDiskLeavesTheSavedFileWholeAndSaysWhy) {
    start();
    sendFrames(1, 2);
    ASSERT_TRUE(waitForRecords(2));
    dialogs->saveNames = {path("records.TXT")};
    action("saveAction")->trigger();
    const QByteArray saved = fileBytes(path("records.TXT"));
    // Frames 3 to 102, which makes 102 records with the two already saved.
    sendFrames(3, 100);
    ASSERT_TRUE(waitForRecords(102));
    form->show();
    {
        // Allows files 100 bytes more than the saved one has. The 100 new lines need 200 bytes for
        // their line ends alone, so this save must run into the limit. The limit lasts to the end
        // of the block, and the save after it has room.
        const FileSizeLimit full(static_cast<rlim_t>(saved.size()) + 100);
        action("saveAction")->trigger(); // the known file, so no question
    }
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_TRUE(dialogs->messages[0].text.startsWith("Cannot save " + path("records.TXT")));
    // The earlier save must still be there byte for byte, so a failed save may not have cut or
    // overwritten it.
    EXPECT_EQ(fileBytes(path("records.TXT")), saved);
    EXPECT_TRUE(form->recordsPane().isModified());
    // The pattern also catches a temporary file whose name begins like the saved one.
    EXPECT_EQ(QDir(path(".")).entryList({"records*"}, QDir::Files),
              QStringList({"records.TXT"})); // no half-written file left behind
    action("saveAction")->trigger();         // room again: the same file, whole
    EXPECT_EQ(fileBytes(path("records.TXT")).count("\r\n"), 102);
}

// One way of closing the window: the state before, the user's answers in order, and what must come
// of it. closes, saves and asks are the expected results; the fields before them are the setting.
struct CloseCase {
    // Also becomes the last part of the test's name, so it may hold only letters and digits and
    // must differ from case to case.
    const char* name;
    bool modified;
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> saveNames;
    bool closes;
    bool saves;
    bool asks;
};
// GoogleTest finds this function through the type's namespace and prints the case by its name;
// without it a failure would show the struct as raw bytes.
void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class CloseQuestion : public FormFixture, public testing::WithParamInterface<CloseCase> {};

TEST_P(CloseQuestion, EndsAsTheUserAnswers) {
    const CloseCase& c = GetParam();
    start();
    if (c.modified) {
        sendFrames(1, 1);
        ASSERT_TRUE(waitForRecords(1));
    }
    dialogs->answers = c.answers;
    // An empty name is handed on as it is, not made into a path: it is the case where the user
    // gives no file name.
    for (const QString& name : c.saveNames)
        dialogs->saveNames.push_back(name.isEmpty() ? name : path(name));
    const bool closed = form->close();
    EXPECT_EQ(closed, c.closes);
    // The link is closed together with the window; a refused close must leave it open and
    // receiving.
    EXPECT_EQ(link()->isOpen(), !c.closes);
    // The name given is "out", so this also sees the default extension added.
    EXPECT_EQ(QFileInfo::exists(path("out.TXT")), c.saves);
    EXPECT_EQ(dialogs->messages.size(), c.asks ? 1u : 0u);
    if (c.asks) {
        EXPECT_EQ(dialogs->messages[0].text, "Save the records have been received?");
        EXPECT_EQ(dialogs->messages[0].buttons,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    }
    // Closing does not empty the list, whatever the answer was.
    EXPECT_EQ(form->records().count(), c.modified ? 1u : 0u);
}

// The values after the name stand in the order of the fields. YesSaves, for example, has an
// unsaved record, answers Yes, names the file "out", and expects the window closed, the file
// written and the question asked.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloseQuestion,
    testing::Values(
        CloseCase{"NothingUnsaved", false, {}, {}, true, false, false},
        CloseCase{"Cancel", true, {QMessageBox::Cancel}, {}, false, false, true},
        CloseCase{"No", true, {QMessageBox::No}, {}, true, false, true},
        CloseCase{"YesSaves", true, {QMessageBox::Yes}, {"out"}, true, true, true},
        CloseCase{
            "YesThenCancelKeepsTheWindow", true, {QMessageBox::Yes}, {""}, false, false, true}),
    [](const testing::TestParamInfo<CloseCase>& p) { return std::string(p.param.name); });

TEST_F(Window, AFailedSaveWhileClosingKeepsTheWindowOpen) {
    start();
    sendFrames(1, 1);
    ASSERT_TRUE(waitForRecords(1));
    dialogs->answers = {QMessageBox::Yes};
    dialogs->saveNames = {path("missing-folder/out.TXT")};
    EXPECT_FALSE(form->close());
    // The first message is the question whether to save, the second the failure. The window must
    // then stay, or the unsaved record would be lost.
    ASSERT_EQ(dialogs->messages.size(), 2u);
    EXPECT_TRUE(dialogs->messages[1].text.startsWith("Cannot save"));
    EXPECT_TRUE(link()->isOpen());
}

TEST_F(Window, CommandsFollowTheStateAndShortcutsOfDisabledOnesDoNothing) {
    start();
    // Shortcuts work in the active window, so without this the keys below would do nothing for the
    // wrong reason.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_FALSE(action("saveAction")->isEnabled());
    EXPECT_FALSE(action("saveAsAction")->isEnabled());
    EXPECT_FALSE(action("copyAction")->isEnabled());
    EXPECT_FALSE(action("selectAllAction")->isEnabled());
    EXPECT_FALSE(action("clearAction")->isEnabled());
    EXPECT_TRUE(action("fullLinesAction")->isEnabled());
    // Ctrl+F1 is Save. The action is disabled while there are no records, so no dialog may run.
    QTest::keyClick(form.get(), Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(dialogs->saveDialogsRun, 0);

    sendFrames(1, 2);
    ASSERT_TRUE(waitForRecords(2));
    EXPECT_TRUE(action("saveAction")->isEnabled());
    EXPECT_TRUE(action("selectAllAction")->isEnabled());
    dialogs->saveNames = {path("by-key.TXT")};
    QTest::keyClick(form.get(), Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(dialogs->saveDialogsRun, 1);
    EXPECT_TRUE(QFileInfo::exists(path("by-key.TXT")));
    EXPECT_FALSE(action("saveAction")->isEnabled());

    // Known text in the clipboard shows whether a copy without a selection overwrites it.
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier); // nothing selected
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(action("copyAction")->isEnabled());
    QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shortOf(1) + "\n" + shortOf(2));
    // Start and end are the same place, an empty selection, which disables Copy again.
    view()->select({0, 0}, {0, 0});
    EXPECT_FALSE(action("copyAction")->isEnabled());
}

TEST_F(Window, MenuAndToolBarShareOneActionPerCommand) {
    start();
    const auto* bar = child<QToolBar>("toolBar");
    // The order matters: it is compared with the bar from left to right, and the hints below
    // belong to these names index by index.
    const QStringList expected{"saveAction",    "copyAction",      "clearAction", "fontAction",
                               "connectAction", "portSetupAction", "aboutAction"};
    QStringList onBar;
    // Separators are actions too, but have no object name, and are passed over by that.
    for (QAction* a : bar->actions())
        if (!a->objectName().isEmpty()) onBar << a->objectName();
    EXPECT_EQ(onBar, expected);
    const QStringList hints{"Save records", "Copy to clipboard", "Clear",
                            "Change font",  "Disconnect",        "Setup",
                            "About NIVREC"};
    for (int i = 0; i < expected.size(); ++i) {
        QAction* a = action(expected[i].toLatin1().constData());
        EXPECT_EQ(a->toolTip(), hints[i]) << expected[i].toStdString();
        // One action object put in several places has them all associated with it; a separate copy
        // for the bar would have fewer.
        EXPECT_GE(a->associatedObjects().size(), 3)
            << expected[i].toStdString(); // window, menu, bar
    }
    EXPECT_EQ(action("saveAction")->shortcut(), QKeySequence("Ctrl+F1"));
    EXPECT_EQ(action("portSetupAction")->shortcut(), QKeySequence("Ctrl+S"));

    sendFrames(1, 1);
    ASSERT_TRUE(waitForRecords(1));
    dialogs->saveNames = {path("by-button.TXT")};
    // The button the bar made for the action is clicked, which shows that it runs the same command
    // as the menu.
    QTest::mouseClick(bar->widgetForAction(action("saveAction")), Qt::LeftButton);
    EXPECT_TRUE(QFileInfo::exists(path("by-button.TXT")));
}

TEST_F(Window, CtrlSOpensCommunicationSetup) {
    start();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QString title;
    // The hook is given the dialog while it is open, so it reads the title there and then closes
    // it, which lets the key click return. The title stays empty if no dialog comes.
    dialogs->onModal = [&](QDialog& d) {
        title = d.windowTitle();
        d.done(QDialog::Rejected);
    };
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(title, "Communication Setup");
}

TEST_F(Window, ToolBarAndStatusBarToggle) {
    start();
    // Hiding the tool bar must give its room to the view, so the height before is needed for
    // comparison.
    const int before = view()->height();
    action("toolBarAction")->trigger();
    spin(150);
    EXPECT_FALSE(action("toolBarAction")->isChecked());
    EXPECT_FALSE(child<QToolBar>("toolBar")->isVisible());
    EXPECT_GT(view()->height(), before);
    action("toolBarAction")->trigger();
    action("statusBarAction")->trigger();
    spin(150);
    EXPECT_TRUE(child<QToolBar>("toolBar")->isVisible());
    EXPECT_FALSE(form->statusBar()->isVisible());
    EXPECT_FALSE(action("statusBarAction")->isChecked());
    action("statusBarAction")->trigger(); // through the menu item
    EXPECT_TRUE(form->statusBar()->isVisible());
    EXPECT_TRUE(action("statusBarAction")->isChecked());
}

TEST_F(Window, FontDialogOkChangesTheViewAndCancelDoesNot) {
    start();
    const QFont original = view()->font();
    // No font has been supplied yet, so this dialog ends without a choice.
    action("fontAction")->trigger(); // cancelled
    EXPECT_EQ(view()->font(), original);
    QFont chosen = original;
    chosen.setPixelSize(30);
    chosen.setItalic(true);
    dialogs->fonts = {chosen};
    action("fontAction")->trigger();
    // QFontInfo tells the size of the font really used, which may differ from the 30 pixels asked
    // for; it is enough that it grew.
    EXPECT_GT(QFontInfo(view()->font()).pixelSize(), QFontInfo(original).pixelSize());
    EXPECT_TRUE(view()->font().italic());
}

// An object whose event handler fails, as a handler of the program's own might.
class Failing : public QObject {
  public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw std::runtime_error("disk on fire");
        return QObject::event(e);
    }
};

TEST_F(Window, AnExceptionFromAHandlerIsShownAndTheProgramGoesOn) {
    start();
    Failing failing;
    // Posted rather than sent, so the handler throws inside the event loop and not in this test's
    // own call. The event queue takes over the event and deletes it.
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    spin(20);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, "disk on fire");
    EXPECT_EQ(dialogs->messages[0].caption, "Nivrec");
    EXPECT_EQ(dialogs->messages[0].icon, QMessageBox::Critical);
    sendFrames(1, 1);
    EXPECT_TRUE(waitForRecords(1)); // still receiving
}

TEST_F(Window, AboutBoxShowsTheProductAndClosesWithOk) {
    start();
    int opened = 0;
    dialogs->onModal = [&](QDialog& d) {
        // The cast gives null for a dialog of another type, and the assertion then ends the hook
        // before the pointer is used.
        auto* about = qobject_cast<AboutDialog*>(&d);
        ASSERT_NE(about, nullptr);
        ++opened;
        const auto text = [&](const char* name) {
            return about->findChild<QLabel*>(QLatin1String(name))->text();
        };
        EXPECT_EQ(about->windowTitle(), "About NIVREC");
        EXPECT_EQ(text("productLabel"), "NIVREC");
        EXPECT_EQ(text("versionLabel"), "Version 1.0");
        EXPECT_FALSE(text("noticeLabel").isEmpty());
        // The label shows an absolute path, so the test's folder is made absolute before
        // comparing.
        EXPECT_EQ(text("settingsLabel"), "Settings are kept in " + QDir(dir.path()).absolutePath());
        auto* ok = about->findChild<QPushButton*>("okButton");
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault());
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(about->result(), QDialog::Accepted);
    };
    action("aboutAction")->trigger();
    action("aboutAction")->trigger();
    // Opening it twice shows that the box can be opened again after OK closed it.
    EXPECT_EQ(opened, 2);
}

} // namespace
