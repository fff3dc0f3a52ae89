#pragma once

// Helpers the recording tests share: file contents, a full disk, and other programs' locks.

#include "RecordTime.h"

#include "FileSizeLimit.h"
#include "QtPrint.h"
#include "StaleLock.h"

#include <QFile>
#include <QLockFile>
#include <QString>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace recordingtest {

// 2026-12-16T09:30:00.000Z: every test's first record arrives then.
constexpr qint64 T0 = 1797413400000;

inline std::string fullLine(int i) {
    return "06/10/31/07, " + std::to_string(1000 + i) + ".567, 12.3456, 45.3015";
}
inline qint64 timeOf(int i) {
    return T0 + i * 7;
}
// Record i as the recorder writes it.
inline std::string recordedLine(int i) {
    return recordTimeText(timeOf(i)) + "\t" + fullLine(i) + "\r\n";
}
// Records [first, end) as the recorder writes them.
inline std::string recorded(int first, int end) {
    std::string s;
    for (int i = first; i < end; ++i)
        s += recordedLine(i);
    return s;
}

inline std::string fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<cannot open " + path.toStdString() + ">";
    const QByteArray bytes = f.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

inline void writeBytes(const QString& path, const std::string& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes.data(), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
}

using testsupport::FileSizeLimit;
using testsupport::leaveStaleLock;

// Another running program recording into `recording`: it holds the lock until destroyed.
class LiveLock {
  public:
    explicit LiveLock(const QString& recording) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            QLockFile lock(recording + ".lock");
            lock.setStaleLockTime(0);
            const char ok = lock.tryLock(0) ? 'y' : 'n';
            if (::write(ready[1], &ok, 1) != 1) _exit(2);
            char c;
            while (::read(release[0], &c, 1) > 0) {
            }
            lock.unlock();
            _exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char ok = 'n';
        m_locked = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }
    ~LiveLock() {
        if (m_release >= 0) ::close(m_release);
        if (m_child > 0) ::waitpid(m_child, nullptr, 0);
    }
    LiveLock(const LiveLock&) = delete;
    LiveLock& operator=(const LiveLock&) = delete;
    bool isLocked() const { return m_locked; }

  private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_locked = false;
};

} // namespace recordingtest
