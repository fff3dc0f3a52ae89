/*
 * Checks what a user is told when a port cannot be opened, and where the lock file of an open port
 * lies. Each BusyPort case makes a port unavailable in one way, opens it through SerialLink and
 * compares the SerialError with a text filled in from the running test. The open runs without the
 * admin capability, because root would otherwise get past an exclusive hold.
 */
#include "serial/DeviceAccess.h"
#include "serial/SerialLink.h"

#include "Pty.h"
#include "QtPrint.h"

#include <QFile>
#include <QSerialPort>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// Root opens a device held in exclusive use all the same (CAP_SYS_ADMIN); without that
// capability this thread, and the reader threads it starts meanwhile, meet the port as a
// user does.
class WithoutAdminCapability {
  public:
    // Clears the bit in a copy of the effective set and keeps the original in m_saved. The
    // permitted set is untouched, which is what lets the destructor raise the capability again. If
    // either call fails, m_dropped stays false and nothing is restored.
    WithoutAdminCapability() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0) return;
        // Version 3 of the interface splits the capabilities over two 32-bit words; CAP_SYS_ADMIN
        // lies in the first.
        __user_cap_data_struct less[2] = {m_saved[0], m_saved[1]};
        less[0].effective &= ~(1u << CAP_SYS_ADMIN);
        m_dropped = ::syscall(SYS_capset, &m_header, less) == 0;
    }
    ~WithoutAdminCapability() {
        if (m_dropped) ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutAdminCapability(const WithoutAdminCapability&) = delete;
    WithoutAdminCapability& operator=(const WithoutAdminCapability&) = delete;

  private:
    // PID 0 means the calling thread.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

// The PID of a process that has ended and been reaped.
pid_t endedProcess() {
    const pid_t child = ::fork();
    // _exit() skips the exit handlers and stream buffers copied from the test program, which would
    // otherwise run or be written twice.
    if (child == 0) _exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(LockFile, IsWhereQSerialPortPutsItWhileThePortIsOpen) {
    Pty pty;
    const QString lock = lockFilePath(pty.path());
    QSerialPort port;
    port.setPortName(pty.path());
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    EXPECT_TRUE(QFile::exists(lock)) << lock.toStdString();
    port.close();
    EXPECT_FALSE(QFile::exists(lock)) << lock.toStdString();
    EXPECT_EQ(busyHint(pty.path()), ""); // a free port has nobody to name
}

// Nobody stands for a port that does not exist, the one case without a holder.
enum class Keeper { AnotherPort, ExclusiveDescriptor, LockFile, Nobody };

struct BusyCase {
    const char* name;
    Keeper keeper;
    const char* lock; // the lock file's text for Keeper::LockFile
    // {port}; {pid}, this process; {gone}, a process that has ended; {lock}, the lock file
    const char* reason;
};

void PrintTo(const BusyCase& c, std::ostream* os) {
    *os << c.name;
}

// What a port's keeper leaves behind when the test ends early.
struct Kept {
    // -1 and an empty lock mean there is nothing to undo.
    int fd = -1;
    QString lock;
    ~Kept() {
        if (fd >= 0) ::close(fd);
        if (!lock.isEmpty()) QFile::remove(lock);
    }
};

class BusyPort : public testing::TestWithParam<BusyCase> {};

TEST_P(BusyPort, TheReasonSaysWhoKeepsThePort) {
    const BusyCase& c = GetParam();
    Pty pty;
    QString port = pty.path();
    QSerialPort other;
    Kept kept;
    const QString gone = QString::number(endedProcess());
    switch (c.keeper) {
    case Keeper::AnotherPort:
        other.setPortName(port);
        ASSERT_TRUE(other.open(QIODevice::ReadWrite));
        break;
    case Keeper::ExclusiveDescriptor:
        // O_NOCTTY keeps the port from becoming the controlling terminal. TIOCEXCL then makes
        // later opens fail as busy, with no lock file involved.
        kept.fd = ::open(port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(kept.fd, 0);
        ASSERT_EQ(::ioctl(kept.fd, TIOCEXCL), 0);
        break;
    case Keeper::LockFile: {
        kept.lock = lockFilePath(port);
        QFile lock(kept.lock);
        // NewOnly refuses to overwrite a lock that is already there. The file is closed at the end
        // of this block, so its text is written out before the link looks at it.
        ASSERT_TRUE(lock.open(QIODevice::NewOnly)) << kept.lock.toStdString();
        ASSERT_GT(lock.write(QString(c.lock).replace("{gone}", gone).toLocal8Bit()), 0);
        break;
    }
    case Keeper::Nobody:
        port = "/dev/nivrec-no-such-port";
        break;
    }

    SerialLink link;
    link.setPort(port);
    QString reason;
    std::string what;
    {
        // Limited to the open, so that the capability is back before the checks and the cleanup.
        const WithoutAdminCapability user;
        try {
            link.open();
        } catch (const SerialError& e) {
            // If open() does not throw, both texts stay empty and the comparisons below fail.
            reason = e.reason();
            what = e.what();
        }
    }
    EXPECT_FALSE(link.isOpen());
    const QString expected = QString(c.reason)
                                 .replace("{port}", port)
                                 .replace("{pid}", QString::number(::getpid()))
                                 .replace("{gone}", gone)
                                 .replace("{lock}", kept.lock);
    EXPECT_EQ(reason, expected);
    // what() carries the first line of the reason alone, as in "Failed to open port X: Device or
    // resource busy"; the hint about the holder is left to reason().
    EXPECT_EQ(what, "Failed to open port " + port.toStdString() + ": " +
                        reason.section('\n', 0, 0).toStdString());
}

// The stale lock's text is a PID, a program name and a host, one per line. Both the holder and the
// opener run in this test program, hence serial_tests and its own PID in the first two cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, BusyPort,
    testing::Values(
        BusyCase{"LockedByAnotherPortNamesThisProgram", Keeper::AnotherPort, "",
                 "Permission error while locking the device\n"
                 "{port} is in use by serial_tests (process {pid})."},
        BusyCase{"InExclusiveUseNamesTheProcessesThatHoldIt", Keeper::ExclusiveDescriptor, "",
                 "Device or resource busy\n"
                 "{port} is held in exclusive use by another program: serial_tests (process "
                 "{pid})."},
        // A lock from another host: QSerialPort cannot tell that it is stale, so keeps it.
        BusyCase{"StaleLockNamesItsProgramAndTheFileToDelete", Keeper::LockFile,
                 "{gone}\nnivrec-gone\nelsewhere\n",
                 "Permission error while locking the device\n"
                 "{port} has a stale lock left by nivrec-gone (process {gone}), which no longer "
                 "runs; delete {lock} to free the port."},
        BusyCase{"LockNamingNoProcessNamesTheFile", Keeper::LockFile, "not a lock",
                 "Permission error while locking the device\n"
                 "{port} is locked by {lock}; delete it if no program uses the port."},
        BusyCase{"MissingPortKeepsTheSystemsReason", Keeper::Nobody, "",
                 "No such file or directory"}),
    [](const testing::TestParamInfo<BusyCase>& p) { return std::string(p.param.name); });

} // namespace
