#pragma once

// A main window started as a user would start it: a program directory holding a "CommCfg"
// that names a pseudo-terminal, the real port layer on it, and scripted dialogs.

#include "forms/DialogFolders.h"
#include "forms/MainWindow.h"
#include "forms/RecordView.h"
#include "serial/SerialLink.h"

#include "Frames.h"
#include "ProgramFolder.h"
#include "Pty.h"
#include "QtPrint.h"
#include "ScriptedDialogs.h"
#include "Spin.h"
#include "reception/RecordFormat.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

class FormFixture : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // What an earlier test in this process kept (a window's view) is not this user's.
        QFile::remove(DialogFolders::programSettingsFile());
        ASSERT_TRUE(writeProgramFolder(dir.path(), pty.path()));
    }

    QString recordings() const { return path("recordings"); }

    void writeCommCfg(const QString& text) const {
        QFile f(path("CommCfg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // Creates and starts the window; the first count shows once it returns.
    void start() {
        form = std::make_unique<MainWindow>(dir.path());
        form->start();
        form->show();
        spin(150);
    }

    // The window's parts, found as a user finds them: by what they are called.
    QAction* action(const char* name) const { return child<QAction>(name); }
    QString label(const char* name) const { return child<QLabel>(name)->text(); }
    QLabel* panel(const char* name) const { return child<QLabel>(name); }
    SerialLink* link() const { return child<SerialLink>("serialLink"); }
    RecordView* view() const { return child<RecordView>("recordView"); }
    template <typename T> T* child(const char* name) const {
        T* c = form->findChild<T*>(QLatin1String(name));
        if (!c) throw std::runtime_error(std::string("no child named ") + name);
        return c;
    }

    void sendFrames(unsigned first, unsigned count) const {
        std::string bytes;
        for (unsigned n = first; n < first + count; ++n)
            bytes += testframes::frameOf(testframes::payloadOf(n));
        pty.write(bytes);
    }

    bool waitForRecords(std::size_t count) const {
        return waitFor([&] { return form->records().count() >= count; }) &&
               form->records().count() == count;
    }

    QTemporaryDir dir;
    Pty pty;
    ScriptedDialogsScope dialogs;
    std::unique_ptr<MainWindow> form;
};

} // namespace testsupport
