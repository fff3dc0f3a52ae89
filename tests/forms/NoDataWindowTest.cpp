// The no-data alarm in the window's health line: the line's panel says how long nothing came, in
// red, until the next record. The alarm's clock is the test's, so no time is waited for.

#include "FormFixture.h"

#include <QFileInfo>
#include <QPalette>
#include <QSettings>
#include <QSpinBox>

using namespace testsupport;

namespace {

const QColor Red(0xc0, 0x1c, 0x28);

// One limit and the silence that just reaches it, with the text the panel must then show.
struct Silence {
    const char* name;
    double limitSeconds; // in nivrec.ini for the port; 0: none, the default
    qint64 silentMs;
    const char* shown;
};

class NoDataWindow : public FormFixture, public testing::WithParamInterface<Silence> {};

TEST_P(NoDataWindow, TheLinePanelSaysHowLongNothingCameInRedUntilARecordComes) {
    const Silence& c = GetParam();
    // The key ends in the last part of the port's path: /dev/pts/3 would give NoData/3. The
    // temporary QSettings writes the file when it is destroyed at the end of the statement, so the
    // limit is there before start().
    if (c.limitSeconds > 0)
        QSettings(path("nivrec.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("NoData/") + QFileInfo(pty.path()).fileName(), c.limitSeconds);
    start();
    auto* session = child<CaptureSession>("captureSession");
    qint64 now = 1'000'000;
    // The lambda holds now by reference, so adding to now moves the session's clock. It is set
    // before the first frame, so that the record's time and the later checks use the same clock.
    session->setClock([&now] { return now; });
    QLabel* line = panel("connectionLabel");
    const QColor normal = line->palette().color(QPalette::Window);
    sendFrames(1, 1);
    ASSERT_TRUE(waitForRecords(1));

    // One millisecond short of the limit: at 11,999 of 12,000 ms the panel must not have changed.
    // The millisecond added below reaches the limit exactly, and that is enough for the alarm.
    now += c.silentMs - 1;
    session->checkForSilence();
    EXPECT_EQ(line->text(), QStringLiteral("Status：Connected")) << "not yet";
    now += 1;
    session->checkForSilence();
    EXPECT_EQ(line->text(), QString::fromUtf8(c.shown));
    EXPECT_EQ(line->backgroundRole(), QPalette::Window);
    EXPECT_EQ(line->palette().color(QPalette::Window), Red);
    EXPECT_EQ(line->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_TRUE(line->toolTip().startsWith(QStringLiteral("No record from ") + pty.path()))
        << line->toolTip().toStdString();

    sendFrames(2, 1);
    ASSERT_TRUE(waitForRecords(2));
    // checkForSilence() is not called again here: the record itself ends the alarm and brings the
    // old colour back.
    EXPECT_EQ(line->text(), QStringLiteral("Status：Connected"));
    EXPECT_EQ(line->palette().color(QPalette::Window), normal);
    EXPECT_EQ(line->backgroundRole(), QPalette::Window);
}

// A limit of 0 writes no setting, so the second case tests the default of 120 s. In the third, 3 *
// 3600 s and 3 * 3600000 ms are the same three hours.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoDataWindow,
    testing::Values(Silence{"TwelveSecondsSetForThePort", 12, 12000, "No data for 12 s"},
                    Silence{"TheDefaultTwoMinutes", 0, 120000, "No data for 2 min"},
                    Silence{"ThreeHoursSetForThePort", 3 * 3600, 3 * 3600000, "No data for 3 h"}),
    [](const testing::TestParamInfo<Silence>& p) { return std::string(p.param.name); });

// These tests share the parameterized fixture but have no parameter, so they must not call
// GetParam(). No record is sent here: a line silent from the start raises the alarm too.
TEST_F(NoDataWindow, TheSilenceShownGrowsAndALostLineTakesThePanelBack) {
    start();
    auto* session = child<CaptureSession>("captureSession");
    qint64 now = 1'000'000;
    session->setClock([&now] { return now; });
    QLabel* line = panel("connectionLabel");
    now += 120000;
    session->checkForSilence();
    ASSERT_EQ(line->text(), "No data for 2 min");
    // 2 and 59 minutes make 61, shown as whole hours rounded down.
    now += 59 * 60000;
    session->checkForSilence(); // as the alarm's timer does each time the text would change
    EXPECT_EQ(line->text(), "No data for 1 h");

    // Closing the other end of the pseudo-terminal loses the line. That state replaces the alarm's
    // text, and its highlight replaces the red.
    pty.closeMaster();
    ASSERT_TRUE(waitFor([&] { return line->text() == QStringLiteral("Status：Lost, retrying"); }));
    EXPECT_EQ(line->backgroundRole(), QPalette::Highlight);
    EXPECT_NE(line->palette().color(QPalette::Window), Red);
}

TEST_F(NoDataWindow, TheAlarmsTimeIsSetForThePortAndTakesEffectAtOnce) {
    start();
    auto* session = child<CaptureSession>("captureSession");
    qint64 now = 1'000'000;
    session->setClock([&now] { return now; });
    const QString key = QStringLiteral("NoData/") + QFileInfo(pty.path()).fileName();
    // Plays the user in the alarm's dialog. seconds is captured by value because the hook stays in
    // place after answer() has returned.
    auto answer = [&](int seconds) {
        dialogs->onModal = [seconds](QDialog& d) {
            d.findChild<QSpinBox*>("secondsBox")->setValue(seconds);
            d.accept();
        };
        action("noDataAction")->trigger();
    };

    answer(7);
    EXPECT_EQ(QSettings(path("nivrec.ini"), QSettings::IniFormat).value(key).toInt(), 7);
    // Exactly the new 7 s, far below the default, so the alarm shows that the setting works
    // without a restart.
    now += 7000;
    session->checkForSilence();
    EXPECT_EQ(label("connectionLabel"), "No data for 7 s");

    sendFrames(1, 1);
    ASSERT_TRUE(waitForRecords(1));
    answer(0); // back to the line's pace: the default two minutes before any is seen
    EXPECT_FALSE(QSettings(path("nivrec.ini"), QSettings::IniFormat).contains(key));
    // 60 s is well past the old 7 s but below the default 120 s, so the panel stays normal only if
    // the old limit is really gone.
    now += 60000;
    session->checkForSilence();
    EXPECT_EQ(label("connectionLabel"), QStringLiteral("Status：Connected"));
}

} // namespace
