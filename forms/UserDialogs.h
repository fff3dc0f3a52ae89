#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>

class QDialog;
class QFileDialog;
class QFontDialog;
class QWidget;

// Every modal interaction of the program goes through here, so that tests can answer
// message boxes and dialogs without a modal loop.
class UserDialogs {
  public:
    virtual ~UserDialogs() = default;
    // detail, when given, is shown under the text (the system's reason, how to mend it).
    virtual QMessageBox::StandardButton message(QWidget* parent, const QString& text,
                                                const QString& caption, QMessageBox::Icon icon,
                                                QMessageBox::StandardButtons buttons,
                                                const QString& detail = QString()) = 0;
    // Runs the save dialog; returns the chosen file, or an empty text when cancelled.
    virtual QString runSave(QFileDialog& dialog) = 0;
    // Runs the font dialog; true on OK (the choice is then the dialog's selected font).
    virtual bool runFont(QFontDialog& dialog) = 0;
    // Runs any other dialog modally until it closes.
    virtual void runModal(QDialog& dialog) = 0;
    // Shows a message that asks nothing and does not wait: the program goes on meanwhile.
    virtual void notice(QWidget* parent, const QString& text, const QString& caption) = 0;
    // Opens a folder in the desktop's file manager; false when none could be started.
    virtual bool openFolder(const QString& path) = 0;
    // Asks for files of records to open, starting in folder; empty when cancelled.
    virtual QStringList chooseFilesToOpen(QWidget* parent, const QString& folder) = 0;
    // Asks for a folder, starting at `current`; empty when cancelled.
    virtual QString chooseFolder(QWidget* parent, const QString& caption,
                                 const QString& current) = 0;
};

// The dialogs in use; the real, modal ones unless replaced.
UserDialogs& userDialogs();
void setUserDialogs(std::unique_ptr<UserDialogs> dialogs);

// The default exception display: the message in a box, after which the program goes on.
void showException(const std::exception& e);
