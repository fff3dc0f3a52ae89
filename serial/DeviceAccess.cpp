#include "DeviceAccess.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString devicePath(const QString& port) {
#ifdef Q_OS_UNIX
    if (!port.isEmpty() && !port.contains(QLatin1Char('/'))) return QStringLiteral("/dev/") + port;
#endif
    return port;
}

QString accessHint(const QString& port) {
#ifdef Q_OS_UNIX
    const QByteArray path = devicePath(port).toLocal8Bit();
    if (path.isEmpty() || ::access(path.constData(), R_OK | W_OK) == 0 || errno != EACCES)
        return {};
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return {};
    const group* g = ::getgrgid(st.st_gid);
    if (!g || !g->gr_name) return {};
    const QString name = QString::fromLocal8Bit(g->gr_name);
    return QStringLiteral("Your user may not use %1. Add it to the group \"%2\" (for example: "
                          "sudo usermod -aG %2 $USER), then log out and log in again.")
        .arg(QString::fromLocal8Bit(path), name);
#else
    Q_UNUSED(port);
    return {};
#endif
}
