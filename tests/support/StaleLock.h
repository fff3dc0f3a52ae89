#pragma once

#include <QFile>
#include <QLockFile>
#include <QString>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// The lock of `recording` as a program leaves it when it dies holding it: a lock file whose
// process is gone. Made here and handed to a process that has ended, because a forked child
// of a threaded test may not safely make it itself.
inline void leaveStaleLock(const QString& recording) {
    const QString path = recording + ".lock";
    QByteArray text;
    {
        QLockFile lock(path);
        ASSERT_TRUE(lock.tryLock(0));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        text = f.readAll();
        lock.unlock();
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child); // reaped, so its PID is gone
    const int firstLine = text.indexOf('\n');
    ASSERT_GT(firstLine, 0); // the lock's first line is its process's PID
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::number(child) + text.mid(firstLine));
}

} // namespace testsupport
