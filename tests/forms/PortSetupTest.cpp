// Communication Setup as a user fills it in: the rate typed or picked, the data bits, parity and
// stop bits, checked on the pseudo-terminal the real port layer opened, and again after a
// restart.

#include "forms/PortSetupDialog.h"

#include "FormFixture.h"

#include <QComboBox>

using namespace testsupport;

namespace {

struct SetupCase {
    const char* name;
    const char* rate; // typed into the rate box
    const char* dataBits;
    const char* parity;
    const char* stopBits;
    int baudRate; // what the line then has
    int bits;
    Parity parityKept;
    StopBits stopBitsKept;
    // What the pseudo-terminal then runs at. Some kernels' pseudo-terminals refuse character
    // sizes below 8 and parity (tcsetattr: EINVAL): those rows check the settings the port was
    // opened with and kept, and the line's own only where it took them.
    bool ptyTakesIt;
    speed_t speed;
    bool twoStopBits;
    const char* refused; // the start of what the user is told, or "" when all was taken
};

void PrintTo(const SetupCase& c, std::ostream* os) {
    *os << c.name;
}

class PortSetup : public FormFixture, public testing::WithParamInterface<SetupCase> {
  protected:
    void SetUp() override {
        FormFixture::SetUp();
        // The port settings as the program keeps them itself, with no administrator's CommCfg
        // above them.
        ASSERT_TRUE(QFile::rename(path("CommCfg"), path("ComCfg")));
    }

    void expectLine(const SetupCase& c) const {
        const PortSettings& line = link()->settings();
        EXPECT_EQ(line.baudRate, c.baudRate);
        EXPECT_EQ(line.dataBits, c.bits);
        EXPECT_EQ(line.parity, c.parityKept);
        EXPECT_EQ(line.stopBits, c.stopBitsKept);
        if (!c.ptyTakesIt && !link()->isOpen()) return;
        ASSERT_TRUE(link()->isOpen());
        const termios t = pty.attributes();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        EXPECT_EQ(t.c_cflag & CSIZE, sizes[c.bits - 5]);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parityKept != Parity::None);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
    }
};

TEST_P(PortSetup, OpensTheLineAsChosenAndAgainAfterARestart) {
    const SetupCase& c = GetParam();
    start();
    ASSERT_TRUE(link()->isOpen());
    dialogs->onModal = [&](QDialog& d) {
        auto* rates = d.findChild<QComboBox*>("baudRateBox");
        EXPECT_EQ(rates->itemText(0), "1200"); // the four rates come first
        EXPECT_EQ(rates->itemText(3), "9600");
        EXPECT_EQ(rates->currentText(), "9600");
        rates->setEditText(QLatin1String(c.rate));
        d.findChild<QComboBox*>("dataBitsBox")->setCurrentText(QLatin1String(c.dataBits));
        d.findChild<QComboBox*>("parityBox")->setCurrentText(QLatin1String(c.parity));
        d.findChild<QComboBox*>("stopBitsBox")->setCurrentText(QLatin1String(c.stopBits));
        d.done(QDialog::Accepted);
    };
    action("portSetupAction")->trigger();
    expectLine(c);
    const auto told = [&] {
        QStringList texts;
        for (const AskedMessage& m : dialogs->messages)
            if (m.caption == "Communication Setup") texts << m.text;
        return texts;
    };
    if (*c.refused) {
        ASSERT_EQ(told().size(), 1);
        EXPECT_TRUE(told()[0].startsWith(QLatin1String(c.refused))) << told()[0].toStdString();
    } else {
        EXPECT_TRUE(told().isEmpty());
    }
    // Settings are kept after an open that succeeded: a line that refused them has none kept.
    if (!link()->isOpen()) return;
    form.reset();
    termios plain = pty.attributes(); // as another program might leave the line
    cfmakeraw(&plain);
    cfsetspeed(&plain, B9600);
    pty.setAttributes(plain);
    start();
    expectLine(c);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortSetup,
    testing::Values(SetupCase{"TypedRate7E1", "19200", "7", "Even", "1", 19200, 7, Parity::Even,
                              StopBits::One, false, B19200, false, ""},
                    SetupCase{"TypedRate8N2", "115200", "8", "None", "2", 115200, 8, Parity::None,
                              StopBits::Two, true, B115200, true, ""},
                    SetupCase{"ListedRate8N1", "2400", "8", "None", "1", 2400, 8, Parity::None,
                              StopBits::One, true, B2400, false, ""},
                    SetupCase{"RateAboveTheRangeIsKept", "4000001", "8", "None", "2", 9600, 8,
                              Parity::None, StopBits::Two, true, B9600, true,
                              "Kept as it was: Baud Rate takes a whole number from 50 to 4000000"},
                    SetupCase{
                        "RateNotANumberIsKept", "fast", "8", "None", "1", 9600, 8, Parity::None,
                        StopBits::One, true, B9600, false,
                        "Kept as it was: Baud Rate takes a whole number from 50 to 4000000, not "}),
    [](const testing::TestParamInfo<SetupCase>& p) { return std::string(p.param.name); });

} // namespace
