#include "AboutDialog.h"
#include "RecordFormat.h"
#include "RecordView.h"

#include "../support/FormFixture.h"

#include <QClipboard>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <csignal>
#include <sys/resource.h>

using namespace testsupport;
using testframes::frameOf;
using testframes::payloadOf;

namespace {

QString shortOf(unsigned n) {
    return QString::fromStdString(std::string(shortLineOf(formatRecord(frameOf(payloadOf(n))))));
}
QString fullOf(unsigned n) {
    return QString::fromStdString(formatRecord(frameOf(payloadOf(n))));
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class Window : public FormFixture {};

// A full disk for this process: no file may grow past `bytes` (SIGXFSZ ignored, so a write
// past it fails with EFBIG as one on a full disk fails with ENOSPC).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) : m_oldHandler(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit m_old{};
    void (*m_oldHandler)(int);
};

TEST_F(Window, StartsWithItsInitialTextsAndRefreshesAtTheFirstIdleMoment) {
    form = std::make_unique<MainWindow>(dir.path());
    EXPECT_EQ(form->windowTitle(), "Nivrec");
    EXPECT_EQ(form->panelText(0), "未连接");
    EXPECT_EQ(form->panelText(2), "记录数:");
    EXPECT_EQ(form->MenuTransLink->text(), "Connect(&C)");
    form->FormCreate(form.get());
    form->show();
    spin(150);
    EXPECT_EQ(form->panelText(0), "Status：Connected");
    EXPECT_EQ(form->panelText(1), "Settings:" + pty.path() + ",9600,N,8,1");
    EXPECT_EQ(form->panelText(2), "Received:  0");
    EXPECT_EQ(form->panelText(3), "");
    EXPECT_EQ(form->MenuTransLink->text(), "Disconnect");
    EXPECT_EQ(form->ToolButton7->toolTip(), "Disconnect");
    EXPECT_FALSE(form->ToolButton1->isEnabled());
    EXPECT_FALSE(form->ToolButton3->isEnabled());
    EXPECT_FALSE(form->ToolButton4->isEnabled());
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Window, FramesOnTheLineBecomeCountedRecords) {
    start();
    pty.write(std::string("noise\n"));
    sendFrames(1, 3);
    ASSERT_TRUE(waitForRecords(3));
    // The count may lag the records a moment, never more.
    EXPECT_TRUE(waitFor([&] { return form->panelText(2) == "Received:  3"; }, 1000));
    EXPECT_EQ(form->recordView->lineCount(), 3u);
    EXPECT_EQ(form->records().visibleLine(2), shortOf(3).toStdString());
    EXPECT_EQ(form->records().alternateLine(0), fullOf(1).toStdString());
    EXPECT_TRUE(form->ToolButton1->isEnabled());
    EXPECT_TRUE(form->ToolButton4->isEnabled());
    EXPECT_TRUE(form->statusPanels[2]->toolTip().contains("Good frames: 3"));
    EXPECT_TRUE(form->statusPanels[2]->toolTip().contains("Bytes skipped looking for STX: 6"));
}

TEST_F(Window, ViewExtraSwitchesTheFormsAndMarksTheListModified) {
    start();
    form->MenuEditViewAddtiveClick(form.get()); // no records: only the check mark
    EXPECT_TRUE(form->MenuEditViewAddtive->isChecked());
    EXPECT_FALSE(form->records().isModified());
    sendFrames(1, 2);
    ASSERT_TRUE(waitForRecords(2));
    EXPECT_EQ(form->records().visibleLine(0), fullOf(1).toStdString());

    dialogs->saveNames = {path("a.txt")};
    ASSERT_TRUE(form->MenuFileSaveAsClick(form.get()));
    EXPECT_FALSE(form->records().isModified());
    form->MenuEditViewAddtiveClick(form.get());
    EXPECT_FALSE(form->MenuEditViewAddtive->isChecked());
    EXPECT_EQ(form->records().visibleLine(1), shortOf(2).toStdString());
    EXPECT_EQ(form->records().alternateLine(1), fullOf(2).toStdString());
    EXPECT_TRUE(form->records().isModified());
}

TEST_F(Window, ClearAsksAndOnlyYesEmptiesBothLists) {
    start();
    sendFrames(1, 2);
    ASSERT_TRUE(waitForRecords(2));
    dialogs->saveNames = {path("kept.txt")};
    form->MenuFileSaveAsClick(form.get());
    sendFrames(3, 1);
    ASSERT_TRUE(waitForRecords(3));

    dialogs->answers = {QMessageBox::No};
    form->MenuEditClearClick(form.get());
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].text, "Confirm to clear all records?");
    EXPECT_EQ(dialogs->messages[0].caption, "NIVREC");
    EXPECT_EQ(dialogs->messages[0].icon, QMessageBox::Question);
    EXPECT_EQ(dialogs->messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(form->records().count(), 3u);
    EXPECT_TRUE(form->records().isModified());

    dialogs->answers = {QMessageBox::Yes};
    form->MenuEditClearClick(form.get());
    EXPECT_EQ(form->records().count(), 0u);
    EXPECT_FALSE(form->records().isModified());
    EXPECT_EQ(form->panelText(3), "");
    spin(150);
    EXPECT_FALSE(form->ToolButton1->isEnabled());
    EXPECT_FALSE(form->ToolButton4->isEnabled());
    EXPECT_EQ(form->panelText(2), "Received:  0");

    sendFrames(4, 1);
    ASSERT_TRUE(waitForRecords(1));
    form->MenuFileSaveClick(form.get()); // the file is no longer known: asks again
    EXPECT_EQ(dialogs->saveDialogsRun, 2);
}

TEST_F(Window, SaveWritesTheVisibleLinesWithCrLf) {
    start();
    sendFrames(1, 2);
    ASSERT_TRUE(waitForRecords(2));
    dialogs->saveNames = {path("records")};
    ASSERT_TRUE(form->MenuFileSaveClick(form.get()));
    const QString file = path("records.TXT"); // the default extension
    EXPECT_EQ(fileBytes(file), (shortOf(1) + "\r\n" + shortOf(2) + "\r\n").toLatin1());
    EXPECT_EQ(form->panelText(3), "Save to: records.TXT");
    EXPECT_FALSE(form->records().isModified());

    form->statusPanels[3]->setText("unchanged");
    sendFrames(3, 1);
    ASSERT_TRUE(waitForRecords(3));
    form->MenuEditViewAddtiveClick(form.get());
    ASSERT_TRUE(form->MenuFileSaveClick(form.get())); // same file, no question
    EXPECT_EQ(dialogs->saveDialogsRun, 1);
    EXPECT_EQ(fileBytes(file),
              (fullOf(1) + "\r\n" + fullOf(2) + "\r\n" + fullOf(3) + "\r\n").toLatin1());
    EXPECT_EQ(form->panelText(3), "unchanged");
}

TEST_F(Window, AFailedSaveChangesNothingAndSaysWhy) {
    start();
    sendFrames(1, 1);
    ASSERT_TRUE(waitForRecords(1));
    dialogs->saveNames = {path("missing-folder/out.TXT")};
    form->show();
    form->MenuFileSaveAs->trigger(); // through the menu: the failure is shown, not thrown
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_TRUE(
        dialogs->messages[0].text.startsWith("Cannot save " + path("missing-folder/out.TXT")));
    EXPECT_EQ(dialogs->messages[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(form->records().isModified());
    EXPECT_EQ(form->panelText(3), "");
    form->MenuFileSaveClick(form.get()); // still no known file: asks
    EXPECT_EQ(dialogs->saveDialogsRun, 2);
}

TEST_F(Window, AFullDiskLeavesTheSavedFileWholeAndSaysWhy) {
    start();
    sendFrames(1, 2);
    ASSERT_TRUE(waitForRecords(2));
    dialogs->saveNames = {path("records.TXT")};
    ASSERT_TRUE(form->MenuFileSaveClick(form.get()));
    const QByteArray saved = fileBytes(path("records.TXT"));
    sendFrames(3, 100);
    ASSERT_TRUE(waitForRecords(102));
    form->show();
    {
        const FileSizeLimit full(static_cast<rlim_t>(saved.size()) + 100);
        form->MenuFileClick(form.get()); // the menu opens
        form->MenuFileSave->trigger();   // the known file, so no question
    }
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_TRUE(dialogs->messages[0].text.startsWith("Cannot save " + path("records.TXT")));
    EXPECT_EQ(fileBytes(path("records.TXT")), saved);
    EXPECT_TRUE(form->records().isModified());
    EXPECT_EQ(QDir(path(".")).entryList({"records*"}, QDir::Files),
              QStringList({"records.TXT"}));          // no half-written file left behind
    ASSERT_TRUE(form->MenuFileSaveClick(form.get())); // room again: the same file, whole
    EXPECT_EQ(fileBytes(path("records.TXT")).count("\r\n"), 102);
}

struct CloseCase {
    const char* name;
    bool modified;
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> saveNames;
    bool closes;
    bool saves;
    bool asks;
};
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
    for (const QString& name : c.saveNames)
        dialogs->saveNames.push_back(name.isEmpty() ? name : path(name));
    const bool closed = form->close();
    EXPECT_EQ(closed, c.closes);
    EXPECT_EQ(form->serialLink->isOpen(), !c.closes);
    EXPECT_EQ(QFileInfo::exists(path("out.TXT")), c.saves);
    EXPECT_EQ(dialogs->messages.size(), c.asks ? 1u : 0u);
    if (c.asks) {
        EXPECT_EQ(dialogs->messages[0].text, "Save the records have been received?");
        EXPECT_EQ(dialogs->messages[0].buttons,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    }
    EXPECT_EQ(form->records().count(), c.modified ? 1u : 0u);
}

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
    ASSERT_EQ(dialogs->messages.size(), 2u);
    EXPECT_TRUE(dialogs->messages[1].text.startsWith("Cannot save"));
    EXPECT_TRUE(form->serialLink->isOpen());
}

TEST_F(Window, MenusEnableTheirItemsAndShortcutsOfDisabledItemsDoNothing) {
    start();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->MenuFileClick(form.get());
    form->MenuEditClick(form.get());
    EXPECT_FALSE(form->MenuFileSave->isEnabled());
    EXPECT_FALSE(form->MenuFileSaveAs->isEnabled());
    EXPECT_FALSE(form->MenuEditCopy->isEnabled());
    EXPECT_FALSE(form->MenuEditSelAll->isEnabled());
    EXPECT_FALSE(form->MenuEditClear->isEnabled());
    EXPECT_TRUE(form->MenuEditViewAddtive->isEnabled());
    QTest::keyClick(form.get(), Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(dialogs->saveDialogsRun, 0);

    sendFrames(1, 2);
    ASSERT_TRUE(waitForRecords(2));
    // The items are still disabled from the last opening; the shortcut re-checks first.
    dialogs->saveNames = {path("by-key.TXT")};
    QTest::keyClick(form.get(), Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(dialogs->saveDialogsRun, 1);
    EXPECT_TRUE(QFileInfo::exists(path("by-key.TXT")));

    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier); // nothing selected
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), shortOf(1) + "\n" + shortOf(2));
    form->MenuEditClick(form.get());
    EXPECT_TRUE(form->MenuEditCopy->isEnabled());
    EXPECT_TRUE(form->MenuEditClear->isEnabled());
    spin(150);
    EXPECT_TRUE(form->ToolButton3->isEnabled());
}

TEST_F(Window, CtrlSOpensCommunicationSetup) {
    start();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QString title;
    dialogs->onModal = [&](QDialog& d) {
        title = d.windowTitle();
        d.done(QDialog::Rejected);
    };
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(title, "Communication Setup");
}

TEST_F(Window, ToolBarAndStatusBarToggle) {
    start();
    const int before = form->recordView->height();
    form->MenuViewToolClick(form.get());
    spin(150);
    EXPECT_FALSE(form->MenuViewTool->isChecked());
    EXPECT_FALSE(form->ToolBar1->isVisible());
    EXPECT_GT(form->recordView->height(), before);
    form->MenuViewToolClick(form.get());
    form->MenuViewStatusClick(form.get());
    spin(150);
    EXPECT_TRUE(form->ToolBar1->isVisible());
    EXPECT_FALSE(form->statusBar()->isVisible());
    EXPECT_FALSE(form->MenuViewStatus->isChecked());
    form->MenuViewStatus->trigger(); // through the menu item
    EXPECT_TRUE(form->statusBar()->isVisible());
    EXPECT_TRUE(form->MenuViewStatus->isChecked());
}

TEST_F(Window, FontDialogOkChangesTheViewAndCancelDoesNot) {
    start();
    const QFont original = form->recordView->font();
    form->MenuViewFontClick(form.get()); // cancelled
    EXPECT_EQ(form->recordView->font(), original);
    QFont chosen = original;
    chosen.setPixelSize(30);
    chosen.setItalic(true);
    dialogs->fonts = {chosen};
    form->MenuViewFontClick(form.get());
    EXPECT_GT(QFontInfo(form->recordView->font()).pixelSize(), QFontInfo(original).pixelSize());
    EXPECT_TRUE(form->recordView->font().italic());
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
        auto* about = qobject_cast<AboutDialog*>(&d);
        ASSERT_NE(about, nullptr);
        ++opened;
        EXPECT_EQ(about->windowTitle(), "About NIVREC");
        EXPECT_EQ(about->ProductName->text(), "NIVREC");
        EXPECT_EQ(about->Version->text(), "Version 1.0");
        EXPECT_FALSE(about->Label1->text().isEmpty());
        EXPECT_TRUE(about->OKButton->isDefault());
        QTest::mouseClick(about->OKButton, Qt::LeftButton);
        EXPECT_EQ(about->result(), QDialog::Accepted);
    };
    form->MenuHelpAbout2Click(form.get());
    form->ToolButton10->trigger();
    EXPECT_EQ(opened, 2);
}

} // namespace
