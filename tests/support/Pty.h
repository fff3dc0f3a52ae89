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
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        termios t{};
        ::tcgetattr(m_slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
        m_path = QString::fromLocal8Bit(name);
        // A program the test starts must not hold the line open behind the test's back.
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    }
    ~Pty() {
        closeMaster();
        if (m_slave >= 0) ::close(m_slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const QString& path() const { return m_path; }

    void setAttributes(const termios& t) const {
        if (::tcsetattr(m_slave, TCSANOW, &t) != 0) throw std::runtime_error("tcsetattr failed");
    }
    // The line's settings as the program's side last set them (rate, character size, parity).
    termios attributes() const {
        termios t{};
        if (::tcgetattr(m_slave, &t) != 0) throw std::runtime_error("tcgetattr failed");
        return t;
    }

    void write(const QByteArray& bytes) const {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::write(m_master, bytes.constData() + at, bytes.size() - at);
            if (n < 0) throw std::runtime_error("write to pty failed");
            at += n;
        }
    }
    void write(const std::string& bytes) const {
        write(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }

    // The far end goes away: the program's side sees the line drop.
    void closeMaster() {
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }

  private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

} // namespace testsupport
