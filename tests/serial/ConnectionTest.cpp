/*
 * Drives the main window through its serial connection: opening at start, disconnecting, choosing
 * a port in the setup dialog, losing the line and getting it back. A test writes CommCfg if it
 * needs its own, calls start(), triggers actions, and then compares the link, the labels, the
 * stored ComCfg and the received records. The far end of the line is a Pty, and warnings are
 * collected in dialogs->messages instead of being answered by a person. The port enumerator and
 * the adapter folder are set through free functions and would outlast a test, so the fixtures
 * reset them in TearDown.
 */
#include "forms/PortSetupDialog.h"
#include "serial/AdapterIdentity.h"
#include "serial/PortList.h"

#include "ExpectSerialError.h"
#include "FormFixture.h"

#include <QComboBox>
#include <QFileInfo>
#include <QSignalSpy>

using namespace testsupport;
using testframes::frameOf;
using testframes::payloadOf;

namespace {

class Connection : public FormFixture {
  protected:
    // SetupDialog inherits this reset. The enumerator it installs captures the fixture, so it must
    // be gone before the fixture is.
    void TearDown() override { setSerialPortEnumerator(nullptr); }

    // A file that cannot be opened reads as an empty string, so a missing ComCfg makes the
    // contains() checks fail instead of stopping the test.
    QString comCfg() const {
        QFile f(path("ComCfg"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The ASSERT leaves just this helper, so the calling test goes on after a failure here. The
    // detail text differs by cause and is left to the caller.
    void expectWarned(std::size_t index = 0) const {
        ASSERT_GT(dialogs->messages.size(), index);
        const AskedMessage& m = dialogs->messages[index];
        EXPECT_EQ(m.text, "Fail to open Communication port!");
        EXPECT_EQ(m.caption, "Warning");
        EXPECT_EQ(m.icon, QMessageBox::NoIcon);
        EXPECT_EQ(m.buttons, QMessageBox::Ok);
    }
};

// Frame 1 is cut at byte 20 and the line is closed and reopened between the two parts. The record
// comes out whole only if the first part outlives the disconnect while the bytes that arrived in
// between are dropped.
TEST_F(Connection, DisconnectAndConnectPurgeTheLineButKeepThePartialFrame) {
    start();
    const std::string first = frameOf(payloadOf(1));
    pty.write(first.substr(0, 20));
    // Gives the reader time to take the 20 bytes. Left unread, they would be purged with the rest
    // at the next open.
    spin(150);
    action("connectAction")->trigger();
    EXPECT_FALSE(link()->isOpen());
    EXPECT_EQ(label("connectionLabel"), "Status：Not connected");
    EXPECT_EQ(label("settingsLabel"), "");
    EXPECT_EQ(action("connectAction")->text(), "Connect");
    spin(150);
    EXPECT_EQ(action("connectAction")->toolTip(), "Connect");

    sendFrames(50, 2); // arrives while closed: purged at the next open
    spin(150);
    action("connectAction")->trigger();
    EXPECT_TRUE(link()->isOpen());
    EXPECT_EQ(action("connectAction")->text(), "Disconnect");
    // Must come after the reopening, which purges what is waiting. Record 0 is then the joined
    // frame and record 1 is frame 2; a surviving frame from the closed period would take one of
    // these places.
    pty.write(first.substr(20));
    sendFrames(2, 1);
    ASSERT_TRUE(waitForRecords(2));
    EXPECT_EQ(form->records().fullLine(0), formatRecord(first));
    EXPECT_EQ(form->records().fullLine(1), formatRecord(frameOf(payloadOf(2))));
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Connection, TheSettingsAreReadFromTheProgramDirectoryNotTheWorkingOne) {
    QTemporaryDir elsewhere;
    QFile other(QDir(elsewhere.path()).filePath("CommCfg"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // The decoy names a port that cannot be opened, so reading the wrong file would show both in
    // the port name and in the closed link.
    other.write("[ComPort1]\nPort=/dev/nivrec-no-such-port\n");
    other.close();
    const QString before = QDir::currentPath();
    // The working directory belongs to the whole process, so it is put back directly after
    // start(), before any check and before the temporary folder is deleted.
    QDir::setCurrent(elsewhere.path());
    start();
    QDir::setCurrent(before);
    EXPECT_EQ(link()->port(), pty.path());
    EXPECT_TRUE(link()->isOpen());
}

TEST_F(Connection, AMissingPortWarnsWithTheReasonAndKeepsTheClosedTexts) {
    writeCommCfg("[ComPort1]\nPort=/dev/nivrec-no-such-port\n");
    start();
    expectWarned();
    EXPECT_EQ(dialogs->messages[0].detail, "No such file or directory");
    // These are the texts from before any connection. A disconnect would have left "Status：Not
    // connected" and "Connect", so the failed open has not touched them.
    EXPECT_EQ(label("connectionLabel"), "未连接");
    EXPECT_EQ(action("connectAction")->text(), "Connect(&C)");
    // ComCfg is written after a successful open, so a port that failed never becomes the last line
    // used.
    EXPECT_FALSE(QFileInfo::exists(path("ComCfg")));
}

TEST_F(Connection, APortInUseWarnsAndKeepsTheCaption) {
    // Holds the port until the end of the test, so the window's own open is refused.
    SerialLink other;
    other.setPort(pty.path());
    other.open();
    start();
    expectWarned();
    EXPECT_FALSE(link()->isOpen());
    EXPECT_EQ(action("connectAction")->text(), "Connect(&C)");
}

// CommCfg gives the port and the rate alone. ComCfg must hold the full set, with the defaults
// filled in for stop bits, data bits, parity and flow control.
TEST_F(Connection, EveryOpenWritesComCfgAndLeavesCommCfgAlone) {
    writeCommCfg("[ComPort1]\r\nPort=" + pty.path() + "\r\nBaudRate=19200\r\n");
    start();
    EXPECT_EQ(label("settingsLabel"), "Settings:" + pty.path() + ",19200,N,8,1");
    EXPECT_EQ(comCfg(), "[ComPort1]\r\nPort=" + pty.path() +
                            "\r\nBaudRate=19200\r\nStopBits=1\r\nDataBits=8\r\nParity=None\r\n"
                            "FlowControl=None\r\n");
    QFile commCfg(path("CommCfg"));
    ASSERT_TRUE(commCfg.open(QIODevice::ReadOnly));
    EXPECT_EQ(commCfg.readAll(),
              "[ComPort1]\r\nPort=" + pty.path().toUtf8() + "\r\nBaudRate=19200\r\n");
}

TEST_F(Connection, SettingsThatCannotBeWrittenSaySoWhereAndTheLineStaysOpen) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("ComCfg")); // a store can never replace a directory
    start();
    ASSERT_EQ(dialogs->messages.size(), 1u);
    const AskedMessage& m = dialogs->messages[0];
    EXPECT_EQ(m.text,
              "The port is open, but its settings could not be written to " + path("ComCfg") + ".");
    EXPECT_EQ(m.caption, "Warning");
    // The reason is worded elsewhere, so it is enough that there is one.
    EXPECT_FALSE(m.detail.isEmpty());
    EXPECT_TRUE(link()->isOpen());
    EXPECT_EQ(label("connectionLabel"), "Status：Connected");
    // A failed store must not cost the connection: a frame still arrives as a record.
    sendFrames(1, 1);
    EXPECT_TRUE(waitForRecords(1));
}

TEST_F(Connection, WithoutCommCfgTheLastLineUsedIsOpenedAgain) {
    // Two stop bits differ from the default of one, so the "8,2" after the second start can only
    // have come from ComCfg.
    writeCommCfg("[ComPort1]\r\nPort=" + pty.path() + "\r\nStopBits=2\r\n");
    start();
    ASSERT_TRUE(link()->isOpen());
    EXPECT_EQ(label("settingsLabel"), "Settings:" + pty.path() + ",9600,N,8,2");
    // The first window goes before the second is started, so that its hold on the port is released
    // first.
    form.reset();
    ASSERT_TRUE(QFile::remove(path("CommCfg")));
    start(); // from ComCfg, written by the open above
    EXPECT_TRUE(link()->isOpen());
    EXPECT_EQ(link()->port(), pty.path());
    EXPECT_EQ(label("settingsLabel"), "Settings:" + pty.path() + ",9600,N,8,2");
    EXPECT_TRUE(dialogs->messages.empty());
}

// A missing CommCfg falls back to ComCfg, but one that exists and cannot be read is an error. A
// directory under that name gives such a case.
TEST_F(Connection, AnUnreadableSettingsFileIsShownAndSkipsTheOpen) {
    QFile::remove(path("CommCfg"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("CommCfg"));
    // The window is built here instead of by the fixture's start(), so that the call expected to
    // fail is form->start() itself.
    form = std::make_unique<MainWindow>(dir.path());
    expectSerialError([&] { form->start(); }, "Failed to load settings");
    EXPECT_FALSE(link()->isOpen());
    EXPECT_EQ(label("connectionLabel"), "未连接");
}

// Finds a combo box by its object name. An unknown name gives null, and the callers use the result
// unchecked, so renaming a box in the form means renaming it here.
QComboBox* box(PortSetupDialog& d, const char* name) {
    return d.findChild<QComboBox*>(QLatin1String(name));
}

class SetupDialog : public Connection {
  protected:
    // Replaces the system's port list with three entries, out of order on purpose. The test's own
    // port is looked up at each call and has no description.
    void SetUp() override {
        Connection::SetUp();
        setSerialPortEnumerator([this] {
            return QList<PortEntry>{
                {"ttyFAKE10", "Maker Adapter (A1)"}, {pty.path(), ""}, {"ttyFAKE2", ""}};
        });
    }
    // Opens the dialog, lets choose() act on it, then closes it as the close box would.
    void runSetup(const std::function<void(PortSetupDialog&)>& choose) {
        // Must be set before the action is triggered, because the dialog opens and closes within
        // trigger(). When runSetup() returns, the choice has already been applied by the closing;
        // there is no separate accept step.
        dialogs->onModal = [&](QDialog& d) {
            auto* setup = qobject_cast<PortSetupDialog*>(&d);
            ASSERT_NE(setup, nullptr);
            setup->show();
            choose(*setup);
            setup->close();
        };
        action("portSetupAction")->trigger();
    }
};

TEST_F(SetupDialog, OpensWithTheCurrentChoiceAndKeepsTheLineOpenThroughout) {
    start();
    // Created after start(), so it counts just the closings the dialog causes.
    QSignalSpy closes(link(), &SerialLink::aboutToClose);
    runSetup([&](PortSetupDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Communication Setup");
        // The open port is in the list already and is not added twice. In text order ttyFAKE10
        // comes before ttyFAKE2, because '1' sorts before '2'.
        EXPECT_EQ(box(d, "portBox")->count(), 3);
        EXPECT_EQ(box(d, "portBox")->itemText(0), pty.path()); // "/dev/..." sorts first
        EXPECT_EQ(box(d, "portBox")->itemText(1), "ttyFAKE10  Maker Adapter (A1)"); // text order
        EXPECT_EQ(box(d, "portBox")->currentText(), pty.path());
        EXPECT_EQ(box(d, "baudRateBox")->currentText(), "9600");
        EXPECT_TRUE(link()->isOpen()); // receiving while the dialog is open
        sendFrames(1, 3);
        spin(100);
    });
    EXPECT_TRUE(link()->isOpen());
    EXPECT_EQ(closes.count(), 0); // closed unchanged: the same connection goes on
    EXPECT_TRUE(waitForRecords(3));
    EXPECT_EQ(label("settingsLabel"), "Settings:" + pty.path() + ",9600,N,8,1");
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(SetupDialog, Choosing2400ReopensAt2400) {
    start();
    // Index 1 of the rate box is 2400; the line was opened at 9600.
    runSetup([](PortSetupDialog& d) { box(d, "baudRateBox")->setCurrentIndex(1); });
    EXPECT_TRUE(link()->isOpen());
    EXPECT_EQ(link()->baudRate(), 2400);
    EXPECT_EQ(label("settingsLabel"), "Settings:" + pty.path() + ",2400,N,8,1");
    // The leading line break ties the match to a whole key, so a CustomBaudRate line could not
    // satisfy it.
    EXPECT_TRUE(comCfg().contains("\r\nBaudRate=2400\r\n"));
    sendFrames(1, 1);
    EXPECT_TRUE(waitForRecords(1));
}

TEST_F(SetupDialog, APortTheSystemDoesNotListIsOfferedAndKept) {
    // Takes the place of the list from SetUp() and leaves out the open port. The box then shows
    // two entries: the listed one and the port in use.
    setSerialPortEnumerator([] { return QList<PortEntry>{{"ttyFAKE3", ""}}; });
    start();
    runSetup([&](PortSetupDialog& d) {
        EXPECT_EQ(box(d, "portBox")->count(), 2);
        EXPECT_EQ(box(d, "portBox")->currentText(), pty.path());
    });
    EXPECT_TRUE(link()->isOpen());
    EXPECT_EQ(link()->port(), pty.path());
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(SetupDialog, AListedEntryStoresItsPlainName) {
    start();
    // With the sorted list, index 1 is "ttyFAKE10  Maker Adapter (A1)". The description is for
    // display and must not reach the link.
    runSetup([](PortSetupDialog& d) { box(d, "portBox")->setCurrentIndex(1); });
    EXPECT_EQ(link()->port(), "ttyFAKE10"); // no such device: the open fails
    expectWarned();
}

TEST_F(SetupDialog, TypingAListedEntryCompletelyStoresItsPlainName) {
    start();
    runSetup([](PortSetupDialog& d) {
        // The typed text equals the list entry, including its two spaces, and is cut back to the
        // port name just as a selection is.
        box(d, "portBox")->setEditText("ttyFAKE10  Maker Adapter (A1)");
    });
    EXPECT_EQ(link()->port(), "ttyFAKE10");
}

TEST_F(SetupDialog, ATypedDevicePathIsOpened) {
    // A second line that the enumerator does not list, so the dialog has to take its path as
    // typed.
    Pty other;
    start();
    runSetup([&](PortSetupDialog& d) { box(d, "portBox")->setEditText(other.path()); });
    EXPECT_TRUE(link()->isOpen());
    EXPECT_EQ(link()->port(), other.path());
    other.write(frameOf(payloadOf(1)));
    EXPECT_TRUE(waitForRecords(1));
}

// An emptied box is taken as no port and does not fall back to the former one. The open line is
// closed, and the label says so because there had been a connection.
TEST_F(SetupDialog, NoPortAtAllFailsTheOpenAndSaysSo) {
    start();
    runSetup([](PortSetupDialog& d) { box(d, "portBox")->setEditText(""); });
    expectWarned();
    EXPECT_EQ(dialogs->messages[0].detail, "No port is chosen.");
    EXPECT_FALSE(link()->isOpen());
    EXPECT_EQ(label("connectionLabel"), "Status：Not connected");
}

// 19200 is not among the rates the dialog offers. Opening and closing the dialog must neither
// replace it with an offered one nor drop the line.
TEST_F(SetupDialog, ARateOutsideTheFourShowsAsItIsAndStays) {
    writeCommCfg("[ComPort1]\nPort=" + pty.path() + "\nBaudRate=19200\n");
    start();
    runSetup([](PortSetupDialog& d) { EXPECT_EQ(box(d, "baudRateBox")->currentText(), "19200"); });
    EXPECT_EQ(link()->baudRate(), 19200);
    EXPECT_TRUE(link()->isOpen());
}

TEST_F(SetupDialog, UsedWhileDisconnectedItConnects) {
    start();
    action("connectAction")->trigger();
    ASSERT_FALSE(link()->isOpen());
    // Nothing is changed in the dialog, yet closing it opens the line. With the line already open,
    // the same steps leave it alone.
    runSetup([](PortSetupDialog&) {});
    EXPECT_TRUE(link()->isOpen());
}

TEST_F(Connection, ALostLineClosesQuietlyAndReconnectsWhenItComesBack) {
    // The port is known by a name that outlives the device, as /dev/serial/by-id names do.
    const QString byId = path("ttyNIVREC");
    ASSERT_TRUE(QFile::link(pty.path(), byId));
    writeCommCfg("[ComPort1]\nPort=" + byId + "\n");
    start();
    ASSERT_TRUE(link()->isOpen());
    // A hung-up line's input is discarded by the kernel: the partial frame must have been
    // read before the hang-up. The kernel may pass the tail of a write on a little later
    // than its head, and the reader looks at the line every 44 ms, so give it a few looks.
    const std::string partial = frameOf(payloadOf(3));
    pty.write(frameOf(payloadOf(1)) + frameOf(payloadOf(2)) + partial.substr(0, 10));
    ASSERT_TRUE(waitForRecords(2));
    spin(300);

    // Closing the master hangs up the line, and removing the link takes the name away, so that
    // retries find nothing to open.
    pty.closeMaster();
    QFile::remove(byId);
    ASSERT_TRUE(waitFor([&] { return !link()->isOpen(); }));
    spin(1200); // a retry or so while the device is gone
    EXPECT_EQ(label("connectionLabel"), "Status：Lost, retrying");
    EXPECT_EQ(panel("connectionLabel")->backgroundRole(), QPalette::Highlight);
    EXPECT_EQ(action("connectAction")->text(), "Connect");
    EXPECT_TRUE(dialogs->messages.empty());
    // The ten bytes of frame 3 are not a record yet.
    EXPECT_EQ(form->records().count(), 2u);

    Pty second;
    ASSERT_TRUE(QFile::link(second.path(), byId));
    ASSERT_TRUE(waitFor([&] { return link()->isOpen(); }, 2500));
    EXPECT_EQ(label("connectionLabel"), "Status：Connected");
    EXPECT_EQ(panel("connectionLabel")->backgroundRole(), QPalette::Window);
    // Sent once the link is open, since opening purges what is waiting. Bytes 0 to 9 came over the
    // old device and the rest over the new one; together they must form record 2.
    second.write(partial.substr(10));
    second.write(frameOf(payloadOf(4)));
    ASSERT_TRUE(waitForRecords(4));
    EXPECT_EQ(form->records().fullLine(2), formatRecord(partial));
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Connection, ConnectByTheUserStopsTheRetries) {
    start();
    pty.closeMaster();
    ASSERT_TRUE(waitFor([&] { return !link()->isOpen(); }));
    // While the line is lost the action reads "Connect", so this is an open asked for by the user.
    // Its failure warns, where a failed retry stays quiet.
    action("connectAction")->trigger(); // the device is gone: the user sees the warning
    expectWarned();
    spin(1500);
    EXPECT_EQ(dialogs->messages.size(), 1u);
    EXPECT_FALSE(link()->isOpen());
}

// The window's line is the adapter usb-Inst, known as ttyUSB0 (a name in the test's folder
// that another adapter can take), with a by-id folder of the test's own.
class AdapterConnection : public Connection {
  protected:
    // The folder has to exist before point() can put a link into it. Both links lead to the same
    // device, which is how ttyUSB0 is recognised as usb-Inst.
    void SetUp() override {
        Connection::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkdir("by-id"));
        setAdapterFolder(path("by-id"));
        point(path("by-id/usb-Inst"), pty.path());
        point(path("ttyUSB0"), pty.path());
    }
    void TearDown() override {
        setAdapterFolder(QString());
        Connection::TearDown();
    }
    // QFile::link() does not replace an existing name, so the old link is removed first. On a
    // first call there is nothing to remove, and that result is ignored.
    void point(const QString& link, const QString& device) const {
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(device, link));
    }
};

TEST_F(AdapterConnection, TheAdapterIsFollowedAndAnotherOnItsNameIsShownNotOpened) {
    writeCommCfg("[ComPort1]\nPort=" + path("ttyUSB0") + "\n");
    start();
    ASSERT_TRUE(link()->isOpen());
    EXPECT_TRUE(comCfg().contains("\r\nAdapter=usb-Inst\r\n")) << comCfg().toStdString();
    sendFrames(1, 1);
    ASSERT_TRUE(waitForRecords(1));

    // The adapter is unplugged and another takes its name: usb-Inst disappears, while ttyUSB0 and
    // usb-Other both lead to the new device.
    pty.closeMaster();
    QFile::remove(path("by-id/usb-Inst"));
    Pty other;
    point(path("ttyUSB0"), other.path());
    point(path("by-id/usb-Other"), other.path());
    ASSERT_TRUE(waitFor(
        [&] { return label("connectionLabel") == "Status：ttyUSB0 is another adapter"; }, 2500));
    EXPECT_EQ(panel("connectionLabel")->toolTip(),
              "ttyUSB0 is now another adapter (usb-Other); waiting for usb-Inst");
    EXPECT_FALSE(link()->isOpen());

    // usb-Inst returns on a new device while ttyUSB0 still belongs to the other adapter. The link
    // must therefore find it through the by-id name.
    Pty second;
    point(path("by-id/usb-Inst"), second.path());
    ASSERT_TRUE(waitFor([&] { return link()->isOpen(); }, 2500));
    EXPECT_EQ(label("connectionLabel"), "Status：Connected");
    EXPECT_EQ(label("settingsLabel"), "Settings:" + second.path() + ",9600,N,8,1");
    // Port follows the device now in use, while ChosenPort keeps the name the user picked.
    EXPECT_TRUE(comCfg().contains("Port=" + second.path() + "\r\n")) << comCfg().toStdString();
    EXPECT_TRUE(comCfg().contains("ChosenPort=" + path("ttyUSB0") + "\r\n"));
    second.write(frameOf(payloadOf(2)));
    ASSERT_TRUE(waitForRecords(2));
    EXPECT_TRUE(dialogs->messages.empty());
}

} // namespace
