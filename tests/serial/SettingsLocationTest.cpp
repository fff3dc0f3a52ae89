/*
 * Checks where settings live, how a line is named, and what a user is told when a device refuses
 * to open. The location cases build a small tree of marker files under a temporary root, point the
 * XDG variables into it and compare the folder and startup file that locateSettings() picks. The
 * last test needs a real refusal from the kernel, so it opens the line in a child process and
 * brings the reason back through a pipe.
 */
#include "serial/SettingsLocation.h"
#include "serial/DeviceAccess.h"
#include "serial/PortSettings.h"
#include "serial/SerialLink.h"

#include "Pty.h"
#include "QtPrint.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A program folder, a user's and an administrator's configuration folder, each in a
// temporary folder; the XDG variables point at the latter two while the test runs.
class Folders : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // home-config/nivrec is left out: cases that need it get it from touch(), and the others
        // run without that folder.
        for (const char* d : {"program", "home-config", "etc-xdg/nivrec"})
            ASSERT_TRUE(QDir(root.path()).mkpath(d));
        // Both values are read before they are overwritten, since TearDown() puts them back for
        // the tests that follow in this process.
        oldHome = qgetenv("XDG_CONFIG_HOME");
        oldDirs = qgetenv("XDG_CONFIG_DIRS");
        qputenv("XDG_CONFIG_HOME", at("home-config").toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", at("etc-xdg").toLocal8Bit());
    }
    void TearDown() override {
        qputenv("XDG_CONFIG_HOME", oldHome);
        qputenv("XDG_CONFIG_DIRS", oldDirs);
    }
    QString at(const QString& relative) const { return QDir(root.path()).filePath(relative); }
    // Makes an empty file along with its missing parent folders; the cases depend on which files
    // exist, not on their content.
    void touch(const QString& relative) const {
        QDir().mkpath(QFileInfo(at(relative)).path());
        QFile f(at(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    QTemporaryDir root;
    QByteArray oldHome, oldDirs;
};

struct LocationCase {
    const char* name;
    std::vector<const char*> files; // made before the program starts
    bool portable;
    const char* startupFile; // relative to the root; "" for none
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const LocationCase& c, std::ostream* os) {
    *os << c.name;
}

class Location : public Folders, public testing::WithParamInterface<LocationCase> {};

TEST_P(Location, FollowsWhatExists) {
    const LocationCase& c = GetParam();
    for (const char* f : c.files)
        touch(f);
    // The files must exist by now, as the choice is made from what is on disk. With program/ComCfg
    // and the user's CommCfg both present, the program folder wins: portable is true and the
    // startup file is program/ComCfg.
    const SettingsLocation l = locateSettings(at("program"));
    EXPECT_EQ(l.portable, c.portable);
    EXPECT_EQ(l.folder, c.portable ? at("program") : at("home-config/nivrec"));
    // The store file is ComCfg in the chosen folder in every case, even when startup reads CommCfg
    // or the administrator's file.
    EXPECT_EQ(l.storeFile(), QDir(l.folder).filePath("ComCfg"));
    EXPECT_EQ(l.startupFile(), *c.startupFile ? at(c.startupFile) : QString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Location,
    testing::Values(
        LocationCase{"NothingAnywhere", {}, false, ""},
        LocationCase{"PortableWithCommCfg", {"program/CommCfg"}, true, "program/CommCfg"},
        LocationCase{"PortableWithOnlyComCfg", {"program/ComCfg"}, true, "program/ComCfg"},
        LocationCase{"PortablePrefersCommCfg",
                     {"program/CommCfg", "program/ComCfg"},
                     true,
                     "program/CommCfg"},
        LocationCase{"PortableIgnoresTheUsersFolder",
                     {"program/ComCfg", "home-config/nivrec/CommCfg"},
                     true,
                     "program/ComCfg"},
        LocationCase{"InstalledUsersCommCfg",
                     {"home-config/nivrec/CommCfg", "home-config/nivrec/ComCfg"},
                     false,
                     "home-config/nivrec/CommCfg"},
        LocationCase{"InstalledAdministratorsDefaultBeatsTheLastUsed",
                     {"etc-xdg/nivrec/CommCfg", "home-config/nivrec/ComCfg"},
                     false,
                     "etc-xdg/nivrec/CommCfg"},
        LocationCase{"InstalledLastUsed",
                     {"home-config/nivrec/ComCfg"},
                     false,
                     "home-config/nivrec/ComCfg"}),
    [](const testing::TestParamInfo<LocationCase>& p) { return std::string(p.param.name); });

// The portable cases show that a ComCfg beside the program selects its own folder; for a program
// in /usr/bin the user's folder must be chosen instead.
TEST_F(Folders, AFolderUnderUsrIsNeverWrittenEvenWithAComCfg) {
    const SettingsLocation l = locateSettings("/usr/bin");
    EXPECT_FALSE(l.portable);
    EXPECT_EQ(l.folder, at("home-config/nivrec"));
}

TEST(LineSummary, NamesTheLineAsOpened) {
    PortSettings s;
    s.port = "ttyUSB0";
    EXPECT_EQ(lineSummary(s), "ttyUSB0,9600,N,8,1");
    s.parity = Parity::Even;
    s.dataBits = 7;
    s.stopBits = StopBits::Two;
    s.baudRate = 19200;
    // The order is port, baud rate, parity letter, data bits, stop bits.
    EXPECT_EQ(lineSummary(s), "ttyUSB0,19200,E,7,2");
    s.parity = Parity::Space;
    s.stopBits = StopBits::OnePointFive;
    EXPECT_EQ(lineSummary(s), "ttyUSB0,19200,S,7,1.5");
}

TEST(DevicePath, NamesAreDevicesAndPathsStayPaths) {
    EXPECT_EQ(devicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(devicePath("/dev/serial/by-id/usb-x"), "/dev/serial/by-id/usb-x");
    EXPECT_EQ(devicePath(""), "");
}

// The refusal as an unprivileged user meets it: a child process drops root (or, run by a
// user, the line is made unreadable), opens the line and reports the reason it was given.
TEST(AccessHint, ARefusedOpenGivesTheReasonAndNamesTheDevicesGroup) {
    testsupport::Pty pty;
    const QByteArray device = pty.path().toLocal8Bit();
    struct stat st {};
    ASSERT_EQ(::stat(device.constData(), &st), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // Root passes permission checks whatever the file mode, so it has to give up its identity;
        // the group goes first because setgid() would be refused once the user is no longer root.
        // Any other user takes away the mode bits instead, which is enough to be refused.
        const bool dropped = ::geteuid() == 0 ? ::setgid(65534) == 0 && ::setuid(65534) == 0
                                              : ::chmod(device.constData(), 0) == 0;
        QByteArray hint = "cannot drop";
        if (dropped) {
            SerialLink link;
            link.setPort(pty.path());
            try {
                link.open();
                hint = "opened";
            } catch (const SerialError& e) {
                hint = e.reason().toUtf8();
            }
        }
        // The child leaves by _exit() so that it neither returns into the test runner nor runs the
        // exit handlers and buffered output it inherited from the parent.
        if (::write(fds[1], hint.constData(), static_cast<size_t>(hint.size())) < 0) _exit(2);
        _exit(0);
    }
    ::close(fds[1]);
    QByteArray hint;
    char buf[512];
    // Reading ends when no write end of the pipe is open, so the parent closes its own copy first;
    // the child's goes when it exits.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        hint.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(device.constData(), st.st_mode & 07777);
    // Checked only after the device's mode is restored, since a failed assertion leaves the test
    // at once.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QString text = QString::fromUtf8(hint);
    EXPECT_TRUE(text.startsWith("Permission denied\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("may not use " + pty.path())) << text.toStdString();
    EXPECT_TRUE(text.contains("usermod -aG")) << text.toStdString();
    EXPECT_TRUE(text.contains("log in again")) << text.toStdString();

    // Relies on the restored mode: the same path that was refused in the child now gives no hint.
    EXPECT_EQ(accessHint(pty.path()), ""); // this user may use it
    EXPECT_EQ(accessHint("/dev/nivrec-no-such-port"), "");
}

} // namespace
