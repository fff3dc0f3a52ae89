/*
 * Keeps one file whose bytes up to m_size are whole lines, over two sets of helpers with the same
 * names, one for Windows and one for POSIX. create() and open() both go through openFd(), and
 * open() then scans back from the end to drop a partial last line. append() writes at m_size and
 * moves it on only when every byte is in. The helpers leave their reason in errno, which the
 * methods copy before another call can change it and hand to fail().
 */
#include "recording/RecordingFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#define NOMINMAX
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
int openFile(const QString& path, bool exclusive) {
    int fd = -1;
    // Binary mode keeps the C runtime from turning LF into CR LF, which would shift the offsets
    // m_size counts.
    const int flags = _O_RDWR | _O_BINARY | _O_CREAT | _O_NOINHERIT | (exclusive ? _O_EXCL : 0);
    _wsopen_s(&fd, reinterpret_cast<const wchar_t*>(path.utf16()), flags, _SH_DENYNO,
              _S_IREAD | _S_IWRITE);
    return fd;
}
long long writeAt(int fd, const char* data, std::size_t length, qint64 offset) {
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    // _write returns an int, so a longer length is capped here and append() loops over the rest.
    return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(length, INT_MAX)));
}
long long readAt(int fd, char* data, std::size_t length, qint64 offset) {
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return _read(fd, data, static_cast<unsigned>(length));
}
bool cutTo(int fd, qint64 size) {
    return _chsize_s(fd, size) == 0;
}
qint64 sizeOf(int fd) {
    return _lseeki64(fd, 0, SEEK_END);
}
bool syncData(int fd) {
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))) return true;
    // FlushFileBuffers does not report through errno, which sync() reads.
    errno = EIO;
    return false;
}
bool syncFolder(const QString&) {
    return true; // NTFS journals the entry with the file
}
void closeFile(int fd) {
    _close(fd);
}
QString reasonFor(int code) { // qt_error_string() reads Windows codes, these are errno's
    char text[256];
    strerror_s(text, sizeof text, code);
    return QString::fromLocal8Bit(text);
}
#else
int openFile(const QString& path, bool exclusive) {
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    int fd;
    do
        fd = ::open(name.constData(), flags, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}
long long writeAt(int fd, const char* data, std::size_t length, qint64 offset) {
    ssize_t n;
    do
        n = ::pwrite(fd, data, length, offset);
    while (n < 0 && errno == EINTR);
    return n;
}
long long readAt(int fd, char* data, std::size_t length, qint64 offset) {
    ssize_t n;
    do
        n = ::pread(fd, data, length, offset);
    while (n < 0 && errno == EINTR);
    return n;
}
bool cutTo(int fd, qint64 size) {
    return ::ftruncate(fd, size) == 0;
}
qint64 sizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}
bool syncData(int fd) {
    return ::fdatasync(fd) == 0;
}
// On POSIX a new name is sure to survive a power loss only once its folder is synced too.
bool syncFolder(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    // close() may overwrite errno, which sync() reads after a failure.
    const int code = errno;
    ::close(fd);
    errno = code;
    return ok;
}
void closeFile(int fd) {
    ::close(fd);
}
QString reasonFor(int code) {
    return qt_error_string(code);
}
#endif

} // namespace

RecordingFile::~RecordingFile() {
    close();
}

bool RecordingFile::create(const QString& path) {
    return openFd(path, true);
}

bool RecordingFile::open(const QString& path) {
    return openFd(path, false) && cutPartialLine();
}

bool RecordingFile::openFd(const QString& path, bool exclusive) {
    close();
    const int fd = openFile(path, exclusive);
    if (fd < 0) return fail(errno);
    const qint64 size = sizeOf(fd);
    if (size < 0) {
        const int code = errno;
        closeFile(fd);
        return fail(code);
    }
    m_fd = fd;
    m_path = path;
    m_size = size;
    m_tailDirty = false;
    m_folderUnsynced = true;
    return true;
}

bool RecordingFile::cutPartialLine() {
    // Reads blocks of up to 64 KiB backwards until one holds a line feed. With 70000 bytes and the
    // last line feed at offset 69994, the first block starts at 4464, i stops at 65531 and end
    // becomes 69995. With no line feed at all, end reaches 0 and the file is emptied.
    qint64 end = m_size;
    char buffer[65536];
    while (end > 0) {
        const auto want = static_cast<std::size_t>(std::min<qint64>(end, sizeof buffer));
        const long long got = readAt(m_fd, buffer, want, end - static_cast<qint64>(want));
        if (got != static_cast<long long>(want)) {
            // A short read sets no errno, but the size promised these bytes, so it is an error
            // too.
            const int code = got < 0 ? errno : EIO;
            close();
            return fail(code);
        }
        std::size_t i = want;
        while (i > 0 && buffer[i - 1] != '\n')
            --i;
        if (i > 0) {
            end -= static_cast<qint64>(want - i);
            break;
        }
        end -= static_cast<qint64>(want);
    }
    if (end == m_size) return true;
    if (!cutTo(m_fd, end)) {
        const int code = errno;
        close();
        return fail(code);
    }
    m_size = end;
    return true;
}

bool RecordingFile::append(const char* data, std::size_t length) {
    if (m_fd < 0) return fail(EBADF);
    // Leftovers of an earlier failed write must go first: of 300 stale bytes, a new line of 100
    // would cover only the first 100.
    if (m_tailDirty) {
        if (!cutTo(m_fd, m_size)) return fail(errno);
        m_tailDirty = false;
    }
    std::size_t done = 0;
    while (done < length) {
        const long long n = writeAt(m_fd, data + done, length - done, m_size + qint64(done));
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so it is reported as a full disk.
            const int code = n < 0 ? errno : ENOSPC;
            m_tailDirty = !cutTo(m_fd, m_size);
            return fail(code);
        }
        done += static_cast<std::size_t>(n);
    }
    m_size += static_cast<qint64>(length);
    return true;
}

bool RecordingFile::sync() {
    if (m_fd < 0) return fail(EBADF);
    if (!syncData(m_fd)) return fail(errno);
    // The flag stays set when the folder sync fails, so the next sync() tries it again.
    if (m_folderUnsynced) {
        if (!syncFolder(m_path)) return fail(errno);
        m_folderUnsynced = false;
    }
    return true;
}

bool RecordingFile::isRemoved() const {
#ifdef _WIN32
    return false;
#else
    struct stat st {};
    // Asks the descriptor, not the path, so a new file under the old name does not hide the loss.
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && st.st_nlink == 0;
#endif
}

void RecordingFile::close() {
    if (m_fd >= 0) closeFile(m_fd);
    // Makes a second close(), such as the destructor's, do nothing.
    m_fd = -1;
}

bool RecordingFile::fail(int code) {
    m_errorCode = code;
    m_error = reasonFor(code);
    return false;
}
