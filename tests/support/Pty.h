#pragma once

// A virtual serial line: the test writes to the master side, the program opens the slave.

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

class Pty {
  public:
    Pty() {
        char name[128];
        if (::openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        termios t{};
        ::tcgetattr(FSlave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(FSlave, TCSANOW, &t);
        FPath = QString::fromLocal8Bit(name);
    }
    ~Pty() {
        CloseMaster();
        if (FSlave >= 0) ::close(FSlave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const QString& Path() const { return FPath; }

    void Write(const QByteArray& bytes) const {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::write(FMaster, bytes.constData() + at, bytes.size() - at);
            if (n < 0) throw std::runtime_error("write to pty failed");
            at += n;
        }
    }
    void Write(const std::string& bytes) const {
        Write(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }

    // The far end goes away: the program's side sees the line drop.
    void CloseMaster() {
        if (FMaster >= 0) ::close(FMaster);
        FMaster = -1;
    }

  private:
    int FMaster = -1;
    int FSlave = -1;
    QString FPath;
};

} // namespace testsupport
