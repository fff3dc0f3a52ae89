#include "publish/BacklogReader.h"

#include "recording/RecordTime.h"
#include "recording/RecordingLine.h"
#include "recording/RecordingNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longer than the longest record line (time, TAB, 65535 bytes, CR LF).
constexpr std::size_t BufferSize = 256 * 1024;

QString systemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

BacklogReader::BacklogReader(const QString& folder, const QString& port,
                             const PublishPosition& start)
    : m_folder(folder), m_port(port), m_pos(start), m_buffer(BufferSize) {
    // Shorter than published: its end was lost with the power after it was sent. The recorder
    // goes on at its end, and so does reading.
    struct stat st {};
    if (!m_pos.file.isEmpty() &&
        ::stat(QFile::encodeName(QDir(m_folder).filePath(m_pos.file)).constData(), &st) == 0 &&
        S_ISREG(st.st_mode) && st.st_size < m_pos.offset)
        m_pos.offset = st.st_size;
}

BacklogReader::~BacklogReader() {
    closeFile();
}

void BacklogReader::closeFile() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_begin = m_end = 0;
    m_discarding = false;
    m_nextKnown = false;
}

void BacklogReader::seek(const PublishPosition& position) {
    closeFile();
    m_pos = position;
    m_nextScanAt = 0;
}

bool BacklogReader::openAt(const Entry& entry, std::int64_t offset) {
    const QString path = QDir(m_folder).filePath(entry.name);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = systemReason();
        m_errorFile = entry.name;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        m_error = systemReason();
        m_errorFile = entry.name;
        ::close(fd);
        return false;
    }
    // The same place again after a failed read: inside a line being dropped, it still is.
    const bool discarding = m_fd < 0 && m_discarding && entry.name == m_pos.file;
    closeFile();
    m_discarding = discarding;
    m_fd = fd;
    m_inode = st.st_ino;
    m_pos.file = entry.name;
    m_pos.fileKey = entry.key;
    m_pos.offset = offset;
    m_error.clear();
    return true;
}

std::vector<BacklogReader::Entry> BacklogReader::entries() {
    const QStringList names = QDir(m_folder).entryList({QStringLiteral("nivrec-*.txt")},
                                                       QDir::Files | QDir::Hidden, QDir::Name);
    std::vector<Entry> found;
    for (const QString& candidate : names) {
        if (!isRecordingOf(candidate, m_port)) continue;
        auto cached = m_keys.find(candidate);
        // The file being read is looked at again: made anew under its name, it is a new file.
        if (cached == m_keys.end() || candidate == m_pos.file) {
            std::uint64_t inode = 0;
            std::int64_t key = 0;
            if (!recordingOrderKey(QDir(m_folder).filePath(candidate), &key, &inode)) continue;
            cached = m_keys.insert_or_assign(candidate, std::make_pair(inode, key)).first;
        }
        found.push_back({candidate, cached->second.second});
    }
    return found;
}

bool BacklogReader::findAfter(std::int64_t key, const QString& name, Entry& found) {
    bool any = false;
    for (const Entry& e : entries()) {
        if (!recordedBefore(key, name, e.key, e.name)) continue;
        if (!any || recordedBefore(e.key, e.name, found.key, found.name)) found = e;
        any = true;
    }
    return any;
}

bool BacklogReader::next(Record& out, std::int64_t nowMs) {
    for (;;) {
        if (m_fd < 0) {
            // Before any file, or its file went: the first file after it. Else its file.
            const bool exists =
                !m_pos.file.isEmpty() && QFileInfo::exists(QDir(m_folder).filePath(m_pos.file));
            Entry entry{m_pos.file, m_pos.fileKey};
            std::int64_t offset = m_pos.offset;
            if (!exists) {
                if (nowMs < m_nextScanAt) return false;
                m_nextScanAt = nowMs + ScanIntervalMs;
                if (!findAfter(m_pos.fileKey, m_pos.file, entry)) return false;
                offset = 0;
            }
            if (!openAt(entry, offset)) return false;
        }

        const char* data = m_buffer.data();
        if (const void* lf = std::memchr(data + m_begin, '\n', m_end - m_begin)) {
            const std::size_t length =
                static_cast<std::size_t>(static_cast<const char*>(lf) - data) - m_begin;
            const std::string_view line(data + m_begin, length);
            m_begin += length + 1;
            m_pos.offset += static_cast<std::int64_t>(length + 1);
            if (m_discarding) {
                m_discarding = false;
                continue;
            }
            const std::optional<RecordingLine> record = parseRecordingLine(line);
            if (!record) { // skipped by recovery too: no seq
                ++m_skipped;
                continue;
            }
            out.utcMs = record->utcMs;
            out.fullLine = record->fullLine;
            out.seq = ++m_pos.seq;
            return true;
        }

        // No whole line left in the buffer: keep the part line and read more after it.
        if (m_begin > 0) {
            std::memmove(m_buffer.data(), data + m_begin, m_end - m_begin);
            m_end -= m_begin;
            m_begin = 0;
        }
        if (m_end == m_buffer.size()) { // no line is this long: drop it up to its line feed
            m_pos.offset += static_cast<std::int64_t>(m_end);
            m_begin = m_end = 0;
            m_discarding = true;
            ++m_skipped;
        }
        const std::int64_t at = m_pos.offset + static_cast<std::int64_t>(m_end - m_begin);
        const ssize_t n =
            ::pread(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end, static_cast<off_t>(at));
        if (n > 0) {
            m_end += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            m_error = systemReason();
            m_errorFile = m_pos.file;
            // Opened anew on the next call: a file replaced under its name is read as it is then.
            ::close(m_fd);
            m_fd = -1;
            m_begin = m_end = 0;
            m_nextKnown = false;
            return false;
        }

        // At the end of the file.
        if (m_nextKnown) {
            const Entry following = m_next;
            if (!openAt(following, 0)) return false;
            continue;
        }
        if (nowMs < m_nextScanAt) return false;
        m_nextScanAt = nowMs + ScanIntervalMs;
        if (!findAfter(m_pos.fileKey, m_pos.file, m_next)) return false;
        m_nextKnown = true; // read this file to its end once more, then go on
    }
}

PublishPosition BacklogReader::endOfNewest(const QString& folder, const QString& port) {
    BacklogReader probe(folder, port, {});
    Entry newest;
    bool any = false;
    for (const Entry& e : probe.entries()) {
        if (!any || recordedBefore(newest.key, newest.name, e.key, e.name)) newest = e;
        any = true;
    }
    PublishPosition position;
    if (!any) return position;
    position.file = newest.name;
    position.fileKey = newest.key;
    // After the last line feed: a line still being written is published when it is whole.
    QFile file(QDir(folder).filePath(newest.name));
    if (file.open(QIODevice::ReadOnly)) {
        qint64 end = file.size();
        char block[4096];
        while (end > 0) {
            const qint64 from = std::max<qint64>(0, end - static_cast<qint64>(sizeof block));
            if (!file.seek(from)) break;
            const qint64 n = file.read(block, end - from);
            if (n <= 0) break;
            const char* lf =
                static_cast<const char*>(memrchr(block, '\n', static_cast<std::size_t>(n)));
            if (lf) {
                position.offset = from + (lf - block) + 1;
                break;
            }
            end = from;
        }
    }
    return position;
}

int BacklogReader::removeAcknowledged(const QString& folder, const QString& port,
                                      const PublishPosition& position, int* held) {
    if (held) *held = 0;
    if (position.file.isEmpty()) return 0;
    BacklogReader probe(folder, port, {});
    int removed = 0;
    for (const Entry& e : probe.entries()) {
        const QString path = QDir(folder).filePath(e.name);
        const bool passed = recordedBefore(e.key, e.name, position.fileKey, position.file) ||
                            (e.name == position.file && QFileInfo(path).size() == position.offset);
        if (!passed) continue;
        if (QFileInfo::exists(lockFileOf(path))) {
            if (held) ++*held;
            continue;
        }
        if (QFile::remove(path)) ++removed;
    }
    return removed;
}
