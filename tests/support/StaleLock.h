#pragma once

#include <QLockFile>
#include <QString>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// A program that takes the lock of `recording` and dies holding it, as a killed one does.
inline void leaveStaleLock(const QString& recording) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile lock(recording + ".lock");
        lock.setStaleLockTime(0);
        _exit(lock.tryLock(0) ? 0 : 1); // no unlock: it dies
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child); // reaped, so its PID is gone
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace testsupport
