#pragma once

// A main window started as a user would start it: a program directory holding a "CommCfg"
// that names a pseudo-terminal, the real port layer on it, and scripted dialogs.

#include "Unit1.h"

#include "Frames.h"
#include "Pty.h"
#include "QtPrint.h"
#include "RecordFormat.h"
#include "ScriptedDialogs.h"
#include "Spin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

class FormFixture : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        WriteCommCfg("[ComPort1]\r\nPort=" + pty.Path() + "\r\n");
    }

    void WriteCommCfg(const QString& text) const {
        QFile f(Path("CommCfg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

    QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // Creates and starts the window; AppIdle has run once it returns.
    void Start() {
        form = std::make_unique<TForm1>(dir.path());
        form->FormCreate(form.get());
        form->show();
        Spin(150);
    }

    void SendFrames(unsigned first, unsigned count) const {
        std::string bytes;
        for (unsigned n = first; n < first + count; ++n)
            bytes += testframes::Frame(testframes::Payload(n));
        pty.Write(bytes);
    }

    bool WaitForRecords(std::size_t count) const {
        return WaitFor([&] { return form->Records().Count() >= count; }) &&
               form->Records().Count() == count;
    }

    QTemporaryDir dir;
    Pty pty;
    ScriptedDialogsScope dialogs;
    std::unique_ptr<TForm1> form;
};

} // namespace testsupport
