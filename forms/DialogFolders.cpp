/*
 * Keeps one folder for each kind of dialog in an INI file: chose writes it, startFolder reads it
 * back or falls back on the window's own folder, and startIn applies the result. Each call opens
 * the settings anew, so windows given the same file share their choices.
 */
#include "forms/DialogFolders.h"

#include "serial/SettingsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include <utility>

namespace {

// Reading and writing both take the key from here; a changed key loses the folder kept under the
// old one.
QString keyOf(DialogFolders::Kind kind) {
    switch (kind) {
    case DialogFolders::Kind::Open:
        return QStringLiteral("Dialogs/OpenFolder");
    case DialogFolders::Kind::Save:
        return QStringLiteral("Dialogs/SaveFolder");
    case DialogFolders::Kind::Export:
        return QStringLiteral("Dialogs/ExportFolder");
    case DialogFolders::Kind::Picture:
        return QStringLiteral("Dialogs/PictureFolder");
    }
    return {};
}

} // namespace

DialogFolders::DialogFolders(QString settingsFile, std::function<QString()> ownFolder)
    : m_settingsFile(std::move(settingsFile)), m_ownFolder(std::move(ownFolder)) {}

QString DialogFolders::programSettingsFile() {
    return locateSettings(QCoreApplication::applicationDirPath()).sharedFile();
}

QString DialogFolders::startFolder(Kind kind) const {
    const QString last =
        QSettings(m_settingsFile, QSettings::IniFormat).value(keyOf(kind)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    // m_ownFolder must hold a function, as calling an empty one throws.
    const QString own = m_ownFolder();
    // A recordings folder that no recording made yet: shown empty is better than elsewhere.
    if (own.isEmpty() || !QDir().mkpath(own)) return {};
    return own;
}

void DialogFolders::startIn(QFileDialog& dialog, Kind kind) const {
    const QString folder = startFolder(kind);
    if (!folder.isEmpty()) dialog.setDirectory(folder);
}

void DialogFolders::chose(Kind kind, const QString& path) const {
    // Keeps the folder, not the file: /data/a.csv is stored as /data.
    QSettings(m_settingsFile, QSettings::IniFormat)
        .setValue(keyOf(kind), QFileInfo(path).absolutePath());
}
