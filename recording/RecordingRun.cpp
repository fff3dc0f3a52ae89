/*
 * Finds the recordings of a folder and groups them by the port in their names. Listing takes two
 * steps, a coarse wildcard and then parseRecordingFileName(), which drops names that only look
 * alike. runOf() goes from one path to its port and folder, and recordingsOfPort() collects the
 * files and passes them to inRecordingOrder().
 */
#include "recording/RecordingRun.h"

#include "recording/RecordingNames.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <vector>

QStringList inRecordingOrder(const QStringList& paths) {
    struct Keyed {
        std::int64_t key;
        QString name;
        QString path;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<std::size_t>(paths.size()));
    // Keys are taken once before the sort, so comparing opens no files and a file growing
    // meanwhile cannot change its place halfway.
    for (const QString& path : paths) {
        Keyed k{0, QFileInfo(path).fileName(), path};
        if (!recordingOrderKey(path, &k.key)) {
            // A file that cannot be opened lands here too; with a name that does not parse either,
            // it gets key 0.
            const std::optional<RecordingName> name = parseRecordingFileName(k.name);
            k.key = name ? name->utcMs : 0;
        }
        keyed.push_back(std::move(k));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return recordedBefore(a.key, a.name, b.key, b.name);
    });
    QStringList ordered;
    ordered.reserve(paths.size());
    for (Keyed& k : keyed)
        ordered << std::move(k.path);
    return ordered;
}

namespace {

QStringList recordingNamesIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("nivrec-*.txt")}, QDir::Files, QDir::Name);
}

} // namespace

QStringList recordingPortsIn(const QString& folder) {
    QStringList ports;
    for (const QString& name : recordingNamesIn(folder))
        if (const std::optional<RecordingName> r = parseRecordingFileName(name);
            r && !ports.contains(r->port))
            ports << r->port;
    ports.sort();
    return ports;
}

QStringList recordingsOfPort(const QString& folder, const QString& port) {
    const QDir dir(folder);
    QStringList paths;
    // port is compared as it stands, so it must already have the form recordingPortName() gives:
    // "ttyUSB0", not "/dev/ttyUSB0".
    for (const QString& name : recordingNamesIn(folder))
        if (const std::optional<RecordingName> r = parseRecordingFileName(name);
            r && r->port == port)
            paths << dir.filePath(name);
    return inRecordingOrder(paths);
}

QString portOfRecording(const QString& path) {
    const std::optional<RecordingName> name = parseRecordingFileName(QFileInfo(path).fileName());
    return name ? name->port : QString();
}

QStringList runOf(const QString& path) {
    const QFileInfo info(path);
    if (!parseRecordingFileName(info.fileName())) return {path};
    return recordingsOfPort(info.absolutePath(), portOfRecording(path));
}
