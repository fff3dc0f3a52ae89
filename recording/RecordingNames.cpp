/*
 * Builds and parses the file names of recordings and decides the order in which recordings are
 * read. recordingPortName() reduces a device path to the characters and length the name pattern
 * accepts, so a port put into a name can be parsed out again and compared in isRecordingOf(). For
 * the order, recordingOrderKey() takes a time from the file itself, and recordedBefore() compares
 * two such keys, turning to the names only on a tie.
 */
#include "recording/RecordingNames.h"

#include "recording/RecordTime.h"
#include "recording/RecordingLine.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int LongestPortName = 64;

bool allDigits(const QString& s) {
    return !s.isEmpty() &&
           std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool portCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'.' || c == u'_' || c == u'+' || c == u'-';
}

// digits is YYYYMMDDhhmmss, 14 digits as both patterns ensure. A day such as 20240230 is refused,
// not moved into March.
std::optional<QDateTime> nameTime(const QString& digits, const QTimeZone& zone) {
    const QDate date(digits.mid(0, 4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt());
    const QTime time(digits.mid(8, 2).toInt(), digits.mid(10, 2).toInt(),
                     digits.mid(12, 2).toInt());
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time, zone);
}

// "-N" as a copy number: 1 when absent; 0 for "-1", "-0" and the like, which are never written.
int copyOf(const QRegularExpressionMatch& m, int group) {
    if (!m.hasCaptured(group)) return 1;
    const int n = m.captured(group).toInt();
    return n >= 2 ? n : 0;
}

} // namespace

QString recordingPortName(const QString& port) {
    QString path = port;
    path.replace(QLatin1Char('\\'), QLatin1Char('/')); // "\\.\COM10"
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    QString name = path.mid(slash + 1);
    // For "/dev/pts/3" the last slash is at 8, so folder is "/dev/pts" and the name becomes
    // "pts3". "/3" has its slash at 0, with no folder name to add, and stays "3".
    if (slash > 0 && allDigits(name)) {
        const QString folder = path.left(slash);
        name = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1) + name;
    }
    for (QChar& c : name)
        if (!portCharacter(c)) c = QLatin1Char('_');
    return name.left(LongestPortName);
}

QString recordingFileName(qint64 utcMs, const QString& port, int copy) {
    // For utcMs 0, port "/dev/ttyUSB0" and copy 2 the result is
    // nivrec-ttyUSB0-19700101T000000Z-2.txt.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc())
                              .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString portName = recordingPortName(port);
    const QString portPart = portName.isEmpty() ? QString() : portName + QLatin1Char('-');
    const QString suffix = copy > 1 ? QLatin1Char('-') + QString::number(copy) : QString();
    return QLatin1String("nivrec-") + portPart + stamp + suffix + QLatin1String(".txt");
}

std::optional<RecordingName> parseRecordingFileName(const QString& fileName) {
    // The port may hold hyphens itself: in nivrec-usb-1-20240305T101530Z.txt the fixed shape of
    // the time after it leaves "usb-1" as the port. At most nine digits of copy number fit an int.
    static const QRegularExpression current(
        QStringLiteral("^nivrec-(?:([A-Za-z0-9._+-]{1,64})-)?([0-9]{8})T([0-9]{6})Z"
                       "(?:-([0-9]{1,9}))?\\.txt$"));
    static const QRegularExpression old(
        QStringLiteral("^nivrec-([0-9]{8})-([0-9]{6})(?:-([0-9]{1,9}))?\\.txt$"));
    RecordingName name;
    QRegularExpressionMatch m = current.match(fileName);
    std::optional<QDateTime> time;
    if (m.hasMatch()) {
        name.port = m.captured(1);
        name.copy = copyOf(m, 4);
        time = nameTime(m.captured(2) + m.captured(3), QTimeZone::utc());
    } else if ((m = old.match(fileName)).hasMatch()) {
        name.old = true;
        name.copy = copyOf(m, 3);
        // An old name carries no zone, so its UTC time depends on the zone of the machine that
        // reads it.
        time = nameTime(m.captured(1) + m.captured(2), QTimeZone::systemTimeZone());
    } else {
        return std::nullopt;
    }
    if (!time || name.copy == 0) return std::nullopt;
    name.utcMs = time->toMSecsSinceEpoch();
    return name;
}

bool isRecordingOf(const QString& fileName, const QString& port) {
    const std::optional<RecordingName> name = parseRecordingFileName(fileName);
    // A name without a port counts as a recording of whichever port is asked for.
    return name && (name->port.isEmpty() || name->port == recordingPortName(port));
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
    // A first line longer than the head (a record of a long line) is whole once its line feed
    // has come too.
    bool whole = n > 0 && std::memchr(head, '\n', static_cast<std::size_t>(n));
    char more[4096];
    // Reads on only when the head came back full, from offset 128 in steps of up to 4096 bytes. It
    // gives up once past the longest line a record makes, so a large file without line feeds is
    // not read to its end.
    for (off_t at = n; !whole && n == static_cast<ssize_t>(sizeof head) &&
                       at <= static_cast<off_t>(MaxRecordingLineLength);) {
        const ssize_t got = ::pread(fd, more, sizeof more, at);
        if (got <= 0) break;
        whole = std::memchr(more, '\n', static_cast<std::size_t>(got)) != nullptr;
        at += got;
    }
    ::close(fd);
    // On failure neither key nor inode is written, so the caller's values stay as they were.
    if (!statted || !whole) return false;
    if (inode) *inode = st.st_ino;
    // Only the time at the front is checked here, not the rest of the record. The change time that
    // stands in for it is in seconds, hence the factor 1000.
    const auto time = parseRecordTime(std::string_view(
        head, std::min<std::size_t>(static_cast<std::size_t>(n), RecordTimeLength)));
    *key = time ? *time : static_cast<std::int64_t>(st.st_mtime) * 1000;
    return true;
}

bool recordedBefore(std::int64_t keyA, const QString& nameA, std::int64_t keyB,
                    const QString& nameB) {
    if (keyA != keyB) return keyA < keyB;
    const std::optional<RecordingName> a = parseRecordingFileName(nameA);
    const std::optional<RecordingName> b = parseRecordingFileName(nameB);
    if (!a || !b) return nameA < nameB;
    if (a->utcMs != b->utcMs) return a->utcMs < b->utcMs;
    if (a->port != b->port) return a->port < b->port;
    // Copies compare as numbers, so copy 10 comes after copy 2, where the text of the names would
    // put it first.
    if (a->copy != b->copy) return a->copy < b->copy;
    return nameA < nameB;
}
