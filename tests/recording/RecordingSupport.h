#pragma once

// Helpers the recording tests share: file contents, a full disk, and other programs' locks.

#include "recording/RecordTime.h"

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
    // The lock is made here and handed to a child that only waits: a forked child of a
    // threaded test may not safely make it itself.
    explicit LiveLock(const QString& recording) : m_path(recording + ".lock") {
        QByteArray text;
        {
            QLockFile lock(m_path);
            if (!lock.tryLock(0)) return;
            QFile f(m_path);
            if (!f.open(QIODevice::ReadOnly)) return;
            text = f.readAll();
            lock.unlock();
        }
        int release[2];
        if (::pipe(release) != 0) return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(release[1]);
            char c;
            while (::read(release[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        ::close(release[0]);
        m_release = release[1];
        const int firstLine = text.indexOf('\n'); // the lock's first line is its process's PID
        QFile f(m_path);
        m_locked = m_child > 0 && firstLine > 0 && f.open(QIODevice::WriteOnly) &&
                   f.write(QByteArray::number(m_child) + text.mid(firstLine)) > 0;
    }
    ~LiveLock() {
        if (m_release >= 0) ::close(m_release);
        if (m_child > 0) ::waitpid(m_child, nullptr, 0);
        if (m_locked) QFile::remove(m_path); // as its program would on unlocking
    }
    LiveLock(const LiveLock&) = delete;
    LiveLock& operator=(const LiveLock&) = delete;
    bool isLocked() const { return m_locked; }

  private:
    QString m_path;
    pid_t m_child = -1;
    int m_release = -1;
    bool m_locked = false;
};

} // namespace recordingtest
