/*
 * Drives the serial link through a pseudo-terminal in place of a device: bytes must pass
 * unchanged, a failed open must throw, and a line that goes away must close the port. The log is
 * attached before open(), so one comparison of its strings covers the number of signals, their
 * order and the port's state at each. Arriving bytes and a lost line are waited for, while opening
 * and closing are checked straight after the call.
 */
#include "serial/SerialLink.h"

#include "Pty.h"
#include "QtPrint.h"
#include "Spin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Records the port's events in order, with the connected state each one saw.
struct EventLog {
    std::vector<std::string> events;
    void attach(SerialLink& port) {
        QObject::connect(&port, &SerialLink::opened, &port, [&] {
            events.push_back(port.isOpen() ? "opened(open)" : "opened(closed)");
        });
        QObject::connect(&port, &SerialLink::aboutToClose, &port, [&] {
            events.push_back(port.isOpen() ? "about-to-close(open)" : "about-to-close(closed)");
        });
        QObject::connect(&port, &SerialLink::lineLost, &port,
                         [&] { events.push_back("line-lost"); });
    }
};

TEST(SerialLink, OpensAPseudoTerminalReadsAndCloses) {
    Pty pty;
    SerialLink port;
    EventLog log;
    log.attach(port);
    QByteArray received;
    QObject::connect(&port, &SerialLink::bytesArrived, &port, [&](int count) {
        EXPECT_GT(count, 0);
        char buf[64];
        int n;
        // Drains the link 64 bytes at a time until read() returns nothing, so a batch longer than
        // buf is still taken whole.
        while ((n = port.read(buf, sizeof buf)) > 0)
            received.append(buf, n);
    });
    port.setPort(pty.path());
    port.open();
    EXPECT_TRUE(port.isOpen());
    port.open(); // already open: nothing happens
    port.clearBuffer(true, true);
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // 1 + 5 + 1 + 1 + 1 = 9 bytes.
    pty.write(QByteArray("\x02hello\n\x00\xff", 9));
    ASSERT_TRUE(waitFor([&] { return received.size() == 9; }));
    EXPECT_EQ(received, QByteArray("\x02hello\n\x00\xff", 9)); // binary, nothing translated
    port.close();
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(log.events, (std::vector<std::string>{"opened(open)", "about-to-close(open)"}));
}

TEST(SerialLink, FailuresThrowAndLeaveThePortClosed) {
    Pty pty;
    SerialLink holder;
    holder.setPort(pty.path());
    holder.open();

    for (const QString& name :
         {QString("/dev/nivrec-no-such-port"), QString(), pty.path(), QString("/dev/null")}) {
        SerialLink port;
        EventLog log;
        log.attach(port);
        port.setPort(name);
        EXPECT_THROW(port.open(), SerialError) << name.toStdString();
        EXPECT_FALSE(port.isOpen());
        EXPECT_TRUE(log.events.empty());
    }
}

TEST(SerialLink, ALineThatGoesAwayClosesThePort) {
    Pty pty;
    SerialLink port;
    EventLog log;
    log.attach(port);
    port.setPort(pty.path());
    port.open();
    pty.closeMaster();
    ASSERT_TRUE(waitFor([&] { return !port.isOpen(); }));
    // Gives a repeated or late signal time to reach the log before the exact comparison.
    spin(20);
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"opened(open)", "about-to-close(open)", "line-lost"}));
}

} // namespace
