/*
 * Decides which folder holds the settings and which files in it are read at startup and written
 * later. locateSettings() picks the program's own folder (portable) or the user's configuration
 * folder, and the other methods derive their paths from that folder and the window number. Windows
 * above 1 have numbered files of their own.
 */
#include "serial/SettingsLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString CommCfg = QStringLiteral("CommCfg");
const QString ComCfg = QStringLiteral("ComCfg");
const QString AppFolder = QStringLiteral("nivrec");

bool isSystemFolder(const QString& dir) {
    // Resolves symbolic links, so a link into /usr counts as well.
    const QString path = QFileInfo(dir).canonicalFilePath();
    return path == QLatin1String("/usr") || path.startsWith(QLatin1String("/usr/"));
}

} // namespace

SettingsLocation locateSettings(const QString& programDir, int window) {
    const QDir program(programDir);
    // Portable takes a writable folder outside /usr that already holds one of the two files.
    if (QFileInfo(programDir).isWritable() && !isSystemFolder(programDir) &&
        (QFileInfo::exists(program.filePath(CommCfg)) ||
         QFileInfo::exists(program.filePath(ComCfg))))
        return {program.absolutePath(), true, window};
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return {QDir(config).filePath(AppFolder), false, window};
}

QString SettingsLocation::startupFile() const {
    const QDir dir(folder);
    if (window > 1) {
        const QString own = storeFile();
        // A further window does not fall back on the first one's files; an empty result means
        // there is nothing to load.
        return QFileInfo::exists(own) ? own : QString();
    }
    const QString own = dir.filePath(CommCfg);
    if (QFileInfo::exists(own)) return own;
    // CommCfg comes before ComCfg, the file storeFile() names, and a CommCfg in the system's
    // configuration folders does too, unless portable.
    if (!portable) {
        const QString admin = QStandardPaths::locate(QStandardPaths::GenericConfigLocation,
                                                     AppFolder + QLatin1Char('/') + CommCfg);
        if (!admin.isEmpty()) return admin;
    }
    const QString last = dir.filePath(ComCfg);
    return QFileInfo::exists(last) ? last : QString();
}

QString SettingsLocation::storeFile() const {
    if (window > 1) return QDir(folder).filePath(ComCfg + QStringLiteral("-%1").arg(window));
    return QDir(folder).filePath(ComCfg);
}

QString SettingsLocation::sharedFile() const {
    return QDir(folder).filePath(QStringLiteral("nivrec.ini"));
}

QString SettingsLocation::preferencesFile() const {
    if (window > 1) return QDir(folder).filePath(QStringLiteral("nivrec-%1.ini").arg(window));
    return sharedFile();
}
