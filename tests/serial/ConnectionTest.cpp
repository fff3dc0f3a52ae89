#include "PortList.h"
#include "Unit3.h"

#include "../support/ExpectComPortError.h"
#include "../support/FormFixture.h"

#include <QComboBox>
#include <QFileInfo>

using namespace testsupport;
using testframes::Frame;
using testframes::Payload;

namespace {

class Connection : public FormFixture {
  protected:
    void TearDown() override { SetSerialPortEnumerator(nullptr); }

    QString ComCfg() const {
        QFile f(Path("ComCfg"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void ExpectWarned(std::size_t index = 0) const {
        ASSERT_GT(dialogs->messages.size(), index);
        const AskedMessage& m = dialogs->messages[index];
        EXPECT_EQ(m.text, "Fail to open Communication port!");
        EXPECT_EQ(m.caption, "Warning");
        EXPECT_EQ(m.icon, QMessageBox::NoIcon);
        EXPECT_EQ(m.buttons, QMessageBox::Ok);
    }
};

TEST_F(Connection, DisconnectAndConnectPurgeTheLineButKeepThePartialFrame) {
    Start();
    const std::string first = Frame(Payload(1));
    pty.Write(first.substr(0, 20));
    Spin(150);
    form->MenuTransLinkClick(form.get());
    EXPECT_FALSE(form->ComPort1->Connected());
    EXPECT_EQ(form->PanelText(0), "Status：Not connected");
    EXPECT_EQ(form->PanelText(1), "");
    EXPECT_EQ(form->MenuTransLink->text(), "Connect");
    Spin(150);
    EXPECT_EQ(form->ToolButton7->toolTip(), "Connect");

    SendFrames(50, 2); // arrives while closed: purged at the next open
    Spin(150);
    form->MenuTransLinkClick(form.get());
    EXPECT_TRUE(form->ComPort1->Connected());
    EXPECT_EQ(form->MenuTransLink->text(), "Disconnect");
    pty.Write(first.substr(20));
    SendFrames(2, 1);
    ASSERT_TRUE(WaitForRecords(2));
    EXPECT_EQ(form->Records().Full(0), FormatRecord(first));
    EXPECT_EQ(form->Records().Full(1), FormatRecord(Frame(Payload(2))));
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Connection, TheSettingsAreReadFromTheProgramDirectoryNotTheWorkingOne) {
    QTemporaryDir elsewhere;
    QFile other(QDir(elsewhere.path()).filePath("CommCfg"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("[ComPort1]\nPort=/dev/nivrec-no-such-port\n");
    other.close();
    const QString before = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    Start();
    QDir::setCurrent(before);
    EXPECT_EQ(form->ComPort1->Port(), pty.Path());
    EXPECT_TRUE(form->ComPort1->Connected());
}

TEST_F(Connection, AMissingPortWarnsAndKeepsTheClosedTexts) {
    WriteCommCfg("[ComPort1]\nPort=/dev/nivrec-no-such-port\n");
    Start();
    ExpectWarned();
    EXPECT_EQ(form->PanelText(0), "未连接");
    EXPECT_EQ(form->MenuTransLink->text(), "Connect(&C)");
    EXPECT_FALSE(QFileInfo::exists(Path("ComCfg")));
}

TEST_F(Connection, APortInUseWarnsAndKeepsTheCaption) {
    TComPort other;
    other.SetPort(pty.Path());
    other.Open();
    Start();
    ExpectWarned();
    EXPECT_FALSE(form->ComPort1->Connected());
    EXPECT_EQ(form->MenuTransLink->text(), "Connect(&C)");
}

TEST_F(Connection, EveryOpenWritesComCfgAndLeavesCommCfgAlone) {
    WriteCommCfg("[ComPort1]\r\nPort=" + pty.Path() + "\r\nBaudRate=19200\r\n");
    Start();
    EXPECT_EQ(form->PanelText(1), "Settings:" + pty.Path() + ",19200,N,8,1");
    EXPECT_EQ(ComCfg(), "[ComPort1]\r\nPort=" + pty.Path() +
                            "\r\nBaudRate=19200\r\nStopBits=1\r\nDataBits=8\r\nParity=None\r\n"
                            "FlowControl=None\r\n");
    QFile commCfg(Path("CommCfg"));
    ASSERT_TRUE(commCfg.open(QIODevice::ReadOnly));
    EXPECT_EQ(commCfg.readAll(),
              "[ComPort1]\r\nPort=" + pty.Path().toUtf8() + "\r\nBaudRate=19200\r\n");
}

TEST_F(Connection, AProgramDirectoryThatCannotBeWrittenWarnsButStaysConnected) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("ComCfg")); // a store can never replace a directory
    Start();
    ExpectWarned();
    EXPECT_TRUE(form->ComPort1->Connected());
    EXPECT_EQ(form->PanelText(0), "Status：Connected");
    SendFrames(1, 1);
    EXPECT_TRUE(WaitForRecords(1));
}

TEST_F(Connection, AnUnreadableSettingsFileIsShownAndSkipsTheOpen) {
    QFile::remove(Path("CommCfg"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("CommCfg"));
    form = std::make_unique<TForm1>(dir.path());
    ExpectComPortError([&] { form->FormCreate(form.get()); }, "Failed to load settings");
    EXPECT_FALSE(form->ComPort1->Connected());
    EXPECT_EQ(form->PanelText(0), "未连接");
}

class SetupDialog : public Connection {
  protected:
    void SetUp() override {
        Connection::SetUp();
        SetSerialPortEnumerator([this] {
            return QStringList{"ttyFAKE10", pty.Path(), "ttyFAKE2"};
        });
    }
    // Opens the dialog, lets choose() act on it, then closes it as the close box would.
    void RunSetup(const std::function<void(TForm3&)>& choose) {
        dialogs->onModal = [&](QDialog& d) {
            auto* setup = qobject_cast<TForm3*>(&d);
            ASSERT_NE(setup, nullptr);
            setup->show();
            choose(*setup);
            setup->close();
        };
        form->MenuTransSetupClick(form.get());
    }
};

TEST_F(SetupDialog, OpensWithTheCurrentChoiceAndReopensUnchanged) {
    Start();
    RunSetup([&](TForm3& d) {
        EXPECT_EQ(d.windowTitle(), "Communication Setup");
        EXPECT_EQ(d.size(), QSize(286, 196));
        EXPECT_EQ(d.ComboBox1->count(), 3);
        EXPECT_EQ(d.ComboBox1->itemText(0), pty.Path());  // "/dev/..." sorts first
        EXPECT_EQ(d.ComboBox1->itemText(1), "ttyFAKE10"); // before ttyFAKE2: text order
        EXPECT_EQ(d.ComboBox1->currentText(), pty.Path());
        EXPECT_EQ(d.ComboBox2->currentText(), "9600");
        EXPECT_FALSE(form->ComPort1->Connected()); // closed while the dialog is open
    });
    EXPECT_TRUE(form->ComPort1->Connected());
    EXPECT_EQ(form->PanelText(1), "Settings:" + pty.Path() + ",9600,N,8,1");
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(SetupDialog, Choosing2400ReopensAt2400) {
    Start();
    RunSetup([](TForm3& d) { d.ComboBox2->setCurrentIndex(1); });
    EXPECT_TRUE(form->ComPort1->Connected());
    EXPECT_EQ(form->ComPort1->BaudRate(), 2400);
    EXPECT_EQ(form->PanelText(1), "Settings:" + pty.Path() + ",2400,N,8,1");
    EXPECT_TRUE(ComCfg().contains("\r\nBaudRate=2400\r\n"));
    SendFrames(1, 1);
    EXPECT_TRUE(WaitForRecords(1));
}

TEST_F(SetupDialog, NoPortSelectedFailsTheOpen) {
    SetSerialPortEnumerator([] { return QStringList{"ttyFAKE3"}; });
    Start();
    RunSetup([](TForm3& d) { EXPECT_EQ(d.ComboBox1->currentIndex(), -1); });
    ExpectWarned();
    EXPECT_FALSE(form->ComPort1->Connected());
    EXPECT_EQ(form->ComPort1->Port(), "");
    EXPECT_EQ(form->PanelText(0), "Status：Not connected");
}

TEST_F(SetupDialog, ARateOutsideTheFourShowsNoneAndStays) {
    WriteCommCfg("[ComPort1]\nPort=" + pty.Path() + "\nBaudRate=19200\n");
    Start();
    RunSetup([](TForm3& d) { EXPECT_EQ(d.ComboBox2->currentIndex(), -1); });
    EXPECT_EQ(form->ComPort1->BaudRate(), 19200);
    EXPECT_TRUE(form->ComPort1->Connected());
}

TEST_F(SetupDialog, UsedWhileDisconnectedItConnects) {
    Start();
    form->MenuTransLinkClick(form.get());
    ASSERT_FALSE(form->ComPort1->Connected());
    RunSetup([](TForm3&) {});
    EXPECT_TRUE(form->ComPort1->Connected());
}

TEST_F(Connection, ALostLineClosesQuietlyAndReconnectsWhenItComesBack) {
    // The port is known by a name that outlives the device, as /dev/serial/by-id names do.
    const QString link = Path("ttyNIVREC");
    ASSERT_TRUE(QFile::link(pty.Path(), link));
    WriteCommCfg("[ComPort1]\nPort=" + link + "\n");
    Start();
    ASSERT_TRUE(form->ComPort1->Connected());
    SendFrames(1, 2);
    const std::string partial = Frame(Payload(3));
    pty.Write(partial.substr(0, 10));
    ASSERT_TRUE(WaitForRecords(2));

    pty.CloseMaster();
    QFile::remove(link);
    ASSERT_TRUE(WaitFor([&] { return !form->ComPort1->Connected(); }));
    Spin(1200); // a retry or so while the device is gone
    EXPECT_EQ(form->PanelText(0), "Status：Not connected");
    EXPECT_EQ(form->MenuTransLink->text(), "Connect");
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(form->Records().Count(), 2u);

    Pty second;
    ASSERT_TRUE(QFile::link(second.Path(), link));
    ASSERT_TRUE(WaitFor([&] { return form->ComPort1->Connected(); }, 2500));
    EXPECT_EQ(form->PanelText(0), "Status：Connected");
    second.Write(partial.substr(10));
    second.Write(Frame(Payload(4)));
    ASSERT_TRUE(WaitForRecords(4));
    EXPECT_EQ(form->Records().Full(2), FormatRecord(partial));
    EXPECT_TRUE(dialogs->messages.empty());
}

TEST_F(Connection, ConnectByTheUserStopsTheRetries) {
    Start();
    pty.CloseMaster();
    ASSERT_TRUE(WaitFor([&] { return !form->ComPort1->Connected(); }));
    form->MenuTransLinkClick(form.get()); // the device is gone: the user sees the warning
    ExpectWarned();
    Spin(1500);
    EXPECT_EQ(dialogs->messages.size(), 1u);
    EXPECT_FALSE(form->ComPort1->Connected());
}

} // namespace
