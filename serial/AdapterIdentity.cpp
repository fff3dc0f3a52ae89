#include "serial/AdapterIdentity.h"

#include "serial/DeviceAccess.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString& replacedFolder() {
    static QString folder;
    return folder;
}

// What a path leads to in the end; empty when it leads nowhere.
QString resolved(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// port itself when it is a link in the folder.
bool isInFolder(const QString& path, const QString& folder) {
    return QFileInfo(path).absolutePath() == QDir(folder).absolutePath();
}

} // namespace

QString adapterFolder() {
    if (!replacedFolder().isEmpty()) return replacedFolder();
    const QString env = qEnvironmentVariable("NIVREC_SERIAL_BY_ID");
    return env.isEmpty() ? QStringLiteral("/dev/serial/by-id") : env;
}

void setAdapterFolder(const QString& folder) {
    replacedFolder() = folder;
}

QString adapterOf(const QString& port) {
    const QString path = devicePath(port);
    const QString device = resolved(path);
    if (device.isEmpty()) return {};
    const QString folder = adapterFolder();
    if (isInFolder(path, folder)) return QFileInfo(path).fileName();
    const QDir dir(folder);
    // The links lead to character devices: System lists them, and links that lead nowhere.
    const QStringList names = dir.entryList(
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names)
        if (resolved(dir.filePath(name)) == device) return name;
    return {};
}

QString deviceOf(const QString& adapter) {
    if (adapter.isEmpty() || adapter.contains(QLatin1Char('/'))) return {};
    return resolved(QDir(adapterFolder()).filePath(adapter));
}

bool isAdapter(const QString& port, const QString& adapter) {
    const QString device = deviceOf(adapter);
    return !device.isEmpty() && resolved(devicePath(port)) == device;
}

AdapterPlace findAdapter(const QString& port, const QString& adapter) {
    AdapterPlace place;
    if (adapter.isEmpty()) return place;
    const QString device = deviceOf(adapter);
    if (!device.isEmpty()) {
        if (resolved(devicePath(port)) == device) return place;
        place.kind = AdapterPlace::Kind::Moved;
        // A bare name stays bare where the new device allows it: the user wrote ttyUSB0.
        const QString bare = device.mid(5);
        const bool plain = !port.contains(QLatin1Char('/')) &&
                           device.startsWith(QLatin1String("/dev/")) &&
                           !bare.contains(QLatin1Char('/'));
        place.port = plain ? bare : device;
        return place;
    }
    place.other = adapterOf(port);
    place.kind = place.other.isEmpty() || place.other == adapter ? AdapterPlace::Kind::Absent
                                                                 : AdapterPlace::Kind::Taken;
    if (place.kind == AdapterPlace::Kind::Absent) place.other.clear();
    return place;
}
