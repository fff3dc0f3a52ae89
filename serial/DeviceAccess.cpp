/*
 * Turns a port name into a device path and, when the port can't be used, into a sentence telling
 * the user why. devicePath() comes first in every other lookup, so a bare name and its full path
 * give the same answer. accessHint() deals with permissions; busyHint() looks at the lock file
 * first and probes the device itself only when there is none. An empty string means there is
 * nothing to report, and systems without the needed facilities return just that.
 */
#include "serial/DeviceAccess.h"

#include <QFile>
#include <QStringList>

#include <map>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString devicePath(const QString& port) {
#ifdef Q_OS_UNIX
    // A slash marks a path, which stays as given; an empty name stays empty, so callers can still
    // test for it.
    if (!port.isEmpty() && !port.contains(QLatin1Char('/'))) return QStringLiteral("/dev/") + port;
#endif
    return port;
}

QString accessHint(const QString& port) {
#ifdef Q_OS_UNIX
    const QByteArray path = devicePath(port).toLocal8Bit();
    // Only EACCES gets a hint, as joining a group would not help with, say, a missing device.
    // errno is read only after access() has failed, so it belongs to that call.
    if (path.isEmpty() || ::access(path.constData(), R_OK | W_OK) == 0 || errno != EACCES)
        return {};
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return {};
    const group* g = ::getgrgid(st.st_gid);
    if (!g || !g->gr_name) return {};
    const QString name = QString::fromLocal8Bit(g->gr_name);
    // The two-argument arg() fills all places in one pass, so a percent sign in the path is not
    // taken for a placeholder.
    return QStringLiteral("Your user may not use %1. Add it to the group \"%2\" (for example: "
                          "sudo usermod -aG %2 $USER), then log out and log in again.")
        .arg(QString::fromLocal8Bit(path), name);
#else
    Q_UNUSED(port);
    return {};
#endif
}

#ifdef Q_OS_LINUX
namespace {

QString processName(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    // The process may have ended meanwhile; the empty name then makes described() fall back to the
    // number alone.
    if (!comm.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

QString described(const QString& program, qint64 pid) {
    return program.isEmpty() ? QStringLiteral("process %1").arg(pid)
                             : QStringLiteral("%1 (process %2)").arg(program).arg(pid);
}

// QLockFile writes the PID, the program and the host a line each; other programs the PID
// alone, space-padded. Empty when there is no lock file.
QString lockHolder(const QString& device, const QString& lockPath) {
    QFile lock(lockPath);
    if (!lock.exists()) return {};
    // A lock that exists but can't be read gives no lines, so the PID fails to parse and the
    // message names just the lock file.
    const QList<QByteArray> lines =
        lock.open(QIODevice::ReadOnly) ? lock.read(4096).split('\n') : QList<QByteArray>();
    bool ok = false;
    const qint64 pid = lines.value(0).simplified().split(' ').value(0).toLongLong(&ok);
    // kill() takes zero and negative numbers as process groups, and a larger one would not survive
    // the cast to pid_t.
    if (!ok || pid <= 0 || pid > INT_MAX)
        return QStringLiteral("%1 is locked by %2; delete it if no program uses the port.")
            .arg(device, lockPath);
    QString program = QString::fromLocal8Bit(lines.value(1).trimmed());
    // Signal 0 delivers nothing and only tests that the process exists; EPERM means it does, under
    // another user.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
        if (program.isEmpty()) program = processName(pid);
        return QStringLiteral("%1 is in use by %2.").arg(device, described(program, pid));
    }
    return QStringLiteral(
               "%1 has a stale lock left by %2, which no longer runs; delete %3 to free the port.")
        .arg(device, described(program, pid), lockPath);
}

// Every process with a descriptor on the device, by PID; those this user may not look into
// are left out.
std::map<qint64, QString> openedBy(const QByteArray& device) {
    std::map<qint64, QString> holders;
    DIR* proc = ::opendir("/proc");
    if (!proc) return holders;
    while (const dirent* p = ::readdir(proc)) {
        bool ok = false;
        // Entries that are not numbers, such as "self" or "..", are no processes.
        const qint64 pid = QByteArray(p->d_name).toLongLong(&ok);
        if (!ok) continue;
        const QByteArray fdPath = "/proc/" + QByteArray(p->d_name) + "/fd";
        DIR* fds = ::opendir(fdPath.constData());
        if (!fds) continue;
        while (const dirent* f = ::readdir(fds)) {
            char target[PATH_MAX];
            const QByteArray link = fdPath + '/' + f->d_name;
            const ssize_t n = ::readlink(link.constData(), target, sizeof target);
            // readlink() adds no terminating zero, so the length n bounds the comparison. The link
            // holds a resolved path, so device must be one too.
            if (n > 0 && QByteArray(target, n) == device) {
                holders[pid] = processName(pid);
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return holders;
}

// A program that set TIOCEXCL (QSerialPort does) makes every other open fail with EBUSY.
QString exclusiveHolders(const QString& device) {
    const QByteArray path = device.toLocal8Bit();
    // O_NOCTTY keeps the device from becoming our controlling terminal, and O_NONBLOCK keeps the
    // open from waiting for a carrier.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    if (errno != EBUSY) return {};
    QString text = QStringLiteral("%1 is held in exclusive use by another program").arg(device);
    char canonical[PATH_MAX];
    QStringList names;
    // A port may be named through a symlink, while /proc shows its target. If this fails or no
    // holder is visible, the sentence stands without names.
    if (::realpath(path.constData(), canonical))
        for (const auto& [pid, program] : openedBy(QByteArray(canonical)))
            names << described(program, pid);
    if (!names.isEmpty()) text += QStringLiteral(": ") + names.join(QStringLiteral(", "));
    return text + QLatin1Char('.');
}

} // namespace
#endif

QString lockFilePath(const QString& port) {
#ifdef Q_OS_LINUX
    QString name = devicePath(port);
    if (name.isEmpty()) return {};
    if (name.startsWith(QStringLiteral("/dev/"))) name.remove(0, 5);
    // "/dev/pts/3" becomes "pts/3", then "pts_3", giving "LCK..pts_3".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const char* folder = ::access("/var/lock", W_OK) == 0 ? "/var/lock" : "/tmp";
    return QString::fromLatin1(folder) + QStringLiteral("/LCK..") + name;
#else
    Q_UNUSED(port);
    return {};
#endif
}

QString busyHint(const QString& port) {
#ifdef Q_OS_LINUX
    const QString device = devicePath(port);
    if (device.isEmpty()) return {};
    const QString holder = lockHolder(device, lockFilePath(port));
    return holder.isEmpty() ? exclusiveHolders(device) : holder;
#else
    Q_UNUSED(port);
    return {};
#endif
}
