#pragma once

#include <QDir>
#include <QFile>
#include <QString>

namespace testsupport {

// Makes dir a program folder as a user's would be: a "CommCfg" naming the line, and the
// recordings kept in dir/recordings rather than the user's own data. False when a file
// cannot be written.
inline bool writeProgramFolder(const QString& dir, const QString& port) {
    const auto write = [&](const char* name, const QString& text) {
        QFile f(QDir(dir).filePath(QLatin1String(name)));
        const QByteArray bytes = text.toUtf8();
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    return write("CommCfg", "[ComPort1]\r\nPort=" + port + "\r\n") &&
           write("nivrec.ini", "[Recording]\nFolder=" + QDir(dir).filePath("recordings") + "\n");
}

} // namespace testsupport
