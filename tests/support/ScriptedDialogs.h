#pragma once

// Answers the program's message boxes and dialogs from a script, and records what was asked.

#include "forms/UserDialogs.h"

#include <QFileDialog>
#include <QFontDialog>

#include <deque>
#include <functional>
#include <vector>

namespace testsupport {

struct AskedMessage {
    QString text;
    QString caption;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QString detail;
};

class ScriptedDialogs : public UserDialogs {
  public:
    std::vector<AskedMessage> messages;
    std::deque<QMessageBox::StandardButton> answers; // the default button when empty
    std::deque<QString> saveNames;                   // empty text: the user cancels
    int saveDialogsRun = 0;
    QStringList saveFolders; // the folder each save dialog started in
    std::deque<QFont> fonts; // none left: the user cancels
    std::function<void(QDialog&)> onModal = [](QDialog& d) { d.done(QDialog::Accepted); };

    QMessageBox::StandardButton message(QWidget*, const QString& text, const QString& caption,
                                        QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons,
                                        const QString& detail) override {
        messages.push_back({text, caption, icon, buttons, detail});
        if (answers.empty()) return QMessageBox::Ok;
        const auto a = answers.front();
        answers.pop_front();
        return a;
    }
    QString runSave(QFileDialog& dialog) override {
        ++saveDialogsRun;
        saveFolders.push_back(dialog.directory().absolutePath());
        if (saveNames.empty()) return {};
        const QString name = saveNames.front();
        saveNames.pop_front();
        return name;
    }
    bool runFont(QFontDialog& dialog) override {
        if (fonts.empty()) return false;
        dialog.setCurrentFont(fonts.front());
        fonts.pop_front();
        dialog.accept(); // as OK does: the current font becomes the selected one
        return true;
    }
    void runModal(QDialog& dialog) override { onModal(dialog); }
    std::vector<AskedMessage> notices; // shown without waiting
    QStringList openedFolders;
    std::deque<QString> folders; // none left: the user cancels
    void notice(QWidget*, const QString& text, const QString& caption) override {
        notices.push_back({text, caption, QMessageBox::Information, QMessageBox::Ok, {}});
    }
    bool openFolder(const QString& path) override {
        openedFolders.push_back(path);
        return true;
    }
    std::deque<QStringList> filesToOpen; // none left: the user cancels
    QStringList openFolders;             // the folder each open dialog started in
    QStringList chooseFilesToOpen(QWidget*, const QString& folder) override {
        openFolders.push_back(folder);
        if (filesToOpen.empty()) return {};
        const QStringList f = filesToOpen.front();
        filesToOpen.pop_front();
        return f;
    }
    QString chooseFolder(QWidget*, const QString&, const QString&) override {
        if (folders.empty()) return {};
        const QString f = folders.front();
        folders.pop_front();
        return f;
    }
};

// Installs a ScriptedDialogs for the life of the object.
class ScriptedDialogsScope {
  public:
    ScriptedDialogsScope() {
        auto d = std::make_unique<ScriptedDialogs>();
        m_dialogs = d.get();
        setUserDialogs(std::move(d));
    }
    ~ScriptedDialogsScope() { setUserDialogs(nullptr); }
    ScriptedDialogs* operator->() const { return m_dialogs; }
    ScriptedDialogs& operator*() const { return *m_dialogs; }

  private:
    ScriptedDialogs* m_dialogs;
};

} // namespace testsupport
