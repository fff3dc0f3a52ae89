/*
 * Runs TComPort against real pseudo-terminals: opening, reading, closing, failing to open and
 * losing the line. The test writes at one end of the terminal while the port reads the other. Data
 * and a lost line arrive through events, so the tests wait with WaitFor before they check, and
 * EventLog shows the order of the events.
 */
#include "ComPort.h"

#include "../support/Pty.h"
#include "../support/QtPrint.h"
#include "../support/Spin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace {

// Records the port's events in order, with the connected state each one saw.
struct EventLog {
    std::vector<std::string> events;
    // The handlers refer to this log and to the port, so the port must be closed before the log
    // goes out of scope.
    void Attach(TComPort& port) {
        port.OnAfterOpen = [&](QObject*) {
            events.push_back(port.Connected() ? "after-open(open)" : "after-open(closed)");
        };
        port.OnBeforeClose = [&](QObject*) {
            events.push_back(port.Connected() ? "before-close(open)" : "before-close(closed)");
        };
        port.OnLineLost = [&](QObject*) { events.push_back("line-lost"); };
    }
};

TEST(ComPort, OpensAPseudoTerminalReadsAndCloses) {
    Pty pty;
    TComPort port;
    EventLog log;
    log.Attach(port);
    QByteArray received;
    port.OnRxChar = [&](QObject*, int count) {
        EXPECT_GT(count, 0);
        char buf[64];
        int n;
        // Reads until nothing is left, since the bytes may come in several events or exceed the
        // buffer.
        while ((n = port.Read(buf, sizeof buf)) > 0)
            received.append(buf, n);
    };
    port.SetPort(pty.Path());
    port.Open();
    EXPECT_TRUE(port.Connected());
    port.Open(); // already open: nothing happens
    // Before the write, so that it can't throw away the test's own bytes.
    port.ClearBuffer(true, true);
    // The length is given because the text holds a zero byte, where a plain C string would end.
    pty.Write(QByteArray("\x02hello\n\x00\xff", 9));
    ASSERT_TRUE(WaitFor([&] { return received.size() == 9; }));
    EXPECT_EQ(received, QByteArray("\x02hello\n\x00\xff", 9)); // binary, nothing translated
    port.Close();
    port.Close();
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(log.events, (std::vector<std::string>{"after-open(open)", "before-close(open)"}));
}

TEST(ComPort, FailuresThrowAndLeaveThePortClosed) {
    Pty pty;
    TComPort holder;
    holder.SetPort(pty.Path());
    holder.Open();

    // In turn: a missing device, an empty name, a terminal that the holder has open, and a device
    // that opens but is no terminal.
    for (const QString& name :
         {QString("/dev/nivrec-no-such-port"), QString(), pty.Path(), QString("/dev/null")}) {
        TComPort port;
        EventLog log;
        log.Attach(port);
        port.SetPort(name);
        EXPECT_THROW(port.Open(), EComPort) << name.toStdString();
        EXPECT_FALSE(port.Connected());
        EXPECT_TRUE(log.events.empty());
    }
}

TEST(ComPort, ALineThatGoesAwayClosesThePort) {
    Pty pty;
    TComPort port;
    EventLog log;
    log.Attach(port);
    port.SetPort(pty.Path());
    port.Open();
    pty.CloseMaster();
    ASSERT_TRUE(WaitFor([&] { return !port.Connected(); }));
    // Time for events that come after the close, so that a late or repeated one would show in the
    // log.
    Spin(20);
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"after-open(open)", "before-close(open)", "line-lost"}));
}

} // namespace
