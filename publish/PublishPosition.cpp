/*
 * Turns a PublishPosition into a small text file and back. Saving builds the whole text in memory
 * and writes it with POSIX calls to a neighbour ending in ".new", which then takes the target's
 * name; loading reads through QFile and refuses a wrong header, an unknown key or a bad number.
 * The key names are spelled out in both functions, so a change to one needs the same change in the
 * other. Failures leave through failWith, with errno's text where a system call failed.
 */
#include "publish/PublishPosition.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char Header[] = "nivrec publish position 1";

bool failWith(QString* error, const QString& reason) {
    if (error) *error = reason;
    return false;
}

QString systemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// write() may take fewer bytes than asked, so the loop goes on from where it stopped: of 80 bytes
// with 50 taken, the next call asks for 30 from index 50. An interrupted call took nothing and is
// repeated as it was.
bool writeAll(int fd, const QByteArray& bytes) {
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n =
            ::write(fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += n;
    }
    return true;
}

} // namespace

bool savePublishPosition(const QString& path, const PublishPosition& position, QString* error) {
    QByteArray text = QByteArray(Header) + '\n';
    text += "file=" + position.file.toUtf8() + '\n';
    text += "key=" + QByteArray::number(static_cast<qlonglong>(position.fileKey)) + '\n';
    text += "offset=" + QByteArray::number(static_cast<qlonglong>(position.offset)) + '\n';
    text += "seq=" + QByteArray::number(static_cast<qulonglong>(position.seq)) + '\n';

    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return failWith(error, systemReason());
    if (!writeAll(fd, text) || ::fsync(fd) != 0) {
        // Read before close() and unlink(), which may overwrite errno.
        const QString reason = systemReason();
        ::close(fd);
        ::unlink(temporary.constData());
        return failWith(error, reason);
    }
    // A failed close() skips the rename, so a file whose write is in doubt never replaces the
    // target.
    if (::close(fd) != 0 || ::rename(temporary.constData(), target.constData()) != 0) {
        const QString reason = systemReason();
        ::unlink(temporary.constData());
        return failWith(error, reason);
    }
    // The new name is an entry in the folder, which syncing the file itself does not cover.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return failWith(error, systemReason());
    const bool synced = ::fsync(dir) == 0;
    const QString reason = systemReason();
    ::close(dir);
    return synced || failWith(error, reason);
}

std::optional<PublishPosition> loadPublishPosition(const QString& path, QString* error) {
    // Publisher::start() tells a missing file from a bad one by this text being empty, so an
    // earlier message must not survive.
    if (error) error->clear();
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        failWith(error, file.errorString());
        return std::nullopt;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines.front() != Header) {
        failWith(error, QStringLiteral("not a publish position file"));
        return std::nullopt;
    }
    PublishPosition position;
    int found = 0;
    for (const QByteArray& line : lines.mid(1)) {
        // The newline ending the last line leaves an empty piece after the split.
        if (line.isEmpty()) continue;
        const qsizetype eq = line.indexOf('=');
        const QByteArray key = line.left(eq), value = line.mid(eq + 1);
        // "offset=812" gives eq 6 and value "812". Only the first '=' splits, so a file name may
        // contain more of them.
        bool ok = eq > 0;
        if (key == "file") {
            position.file = QString::fromUtf8(value);
        } else if (key == "key") {
            position.fileKey = value.toLongLong(&ok);
        } else if (key == "offset") {
            position.offset = value.toLongLong(&ok);
            ok = ok && position.offset >= 0;
        } else if (key == "seq") {
            position.seq = value.toULongLong(&ok);
        } else {
            ok = false;
        }
        if (!ok) {
            failWith(error,
                     QStringLiteral("damaged publish position file: ") + QString::fromUtf8(line));
            return std::nullopt;
        }
        ++found;
    }
    // A file cut after its "key" line has no bad line, but found is 2.
    if (found != 4) {
        failWith(error, QStringLiteral("incomplete publish position file"));
        return std::nullopt;
    }
    return position;
}
