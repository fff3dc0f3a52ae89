#include "recording/RecordingNames.h"

#include "recording/RecordTime.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString recordingFileName(qint64 utcMs, int copy) {
    const QString stamp = QDateTime::fromMSecsSinceEpoch(utcMs).toLocalTime().toString(
        QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = copy > 1 ? QLatin1Char('-') + QString::number(copy) : QString();
    return QLatin1String("nivrec-") + stamp + suffix + QLatin1String(".txt");
}

bool parseRecordingFileName(const QString& fileName, QString* stamp, int* copy) {
    static const QRegularExpression form(
        QStringLiteral("^nivrec-([0-9]{8}-[0-9]{6})(?:-([1-9][0-9]{0,8}))?\\.txt$"));
    const QRegularExpressionMatch m = form.match(fileName);
    if (!m.hasMatch()) return false;
    const int n = m.hasCaptured(2) ? m.captured(2).toInt() : 1;
    if (n < 2 && m.hasCaptured(2)) return false; // "-1" is never written
    *stamp = m.captured(1);
    *copy = n;
    return true;
}

QString lockFileOf(const QString& recordingPath) {
    return recordingPath + QLatin1String(".lock");
}

bool recordingOrderKey(const QString& path, std::int64_t* key, std::uint64_t* inode) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char head[128];
    const ssize_t n = ::read(fd, head, sizeof head);
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (n <= 0 || !statted || !std::memchr(head, '\n', static_cast<std::size_t>(n))) return false;
    if (inode) *inode = st.st_ino;
    const auto time = parseRecordTime(std::string_view(
        head, std::min<std::size_t>(static_cast<std::size_t>(n), RecordTimeLength)));
    *key = time ? *time : static_cast<std::int64_t>(st.st_mtime) * 1000;
    return true;
}

bool recordedBefore(std::int64_t keyA, const QString& nameA, std::int64_t keyB,
                    const QString& nameB) {
    if (keyA != keyB) return keyA < keyB;
    QString stampA, stampB;
    int copyA = 0, copyB = 0;
    if (!parseRecordingFileName(nameA, &stampA, &copyA) ||
        !parseRecordingFileName(nameB, &stampB, &copyB))
        return nameA < nameB;
    return stampA != stampB ? stampA < stampB : copyA < copyB;
}
