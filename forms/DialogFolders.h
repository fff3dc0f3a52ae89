#pragma once

#include <QString>

#include <functional>

class QFileDialog;

// Where a window's file dialogs start. Each kind of dialog starts in the folder of the file the
// user last chose with a dialog of that kind, in any window, kept in the program's settings so
// that the next start knows it too; before any such choice, or when that folder is gone, in the
// window's own folder (where its recordings go, the folder of the file it shows), made when
// missing.
class DialogFolders {
  public:
    enum class Kind { Open, Save, Export, Picture };

    // settingsFile: the INI file that keeps the chosen folders. ownFolder: the window's own
    // folder, asked each time a dialog starts, as it may change meanwhile.
    DialogFolders(QString settingsFile, std::function<QString()> ownFolder);

    // The program's own settings file (nivrec.ini), as a window that has no line of its own
    // finds it.
    static QString programSettingsFile();

    // The folder a dialog of kind starts in; empty when there is none to be had.
    QString startFolder(Kind kind) const;
    // Lets dialog start in startFolder(kind), when there is one.
    void startIn(QFileDialog& dialog, Kind kind) const;
    // The user chose path in a dialog of kind: the next one starts in its folder. A failure to
    // keep it is not said: the dialog then starts where it would have anyway.
    void chose(Kind kind, const QString& path) const;

  private:
    QString m_settingsFile;
    std::function<QString()> m_ownFolder;
};
