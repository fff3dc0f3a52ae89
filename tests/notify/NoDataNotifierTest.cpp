// The no-data alarm told to the desktop: a capture session on a pseudo-terminal, its alarm on
// the test's clock, and a notification service listening on a private session bus.

#include "notify/NoDataNotifier.h"
#include "capture/CaptureSession.h"
#include "serial/SerialLink.h"

#include "Frames.h"
#include "Pty.h"
#include "QtPrint.h"
#include "SessionBus.h"
#include "Spin.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace testsupport;

namespace {

// Milliseconds, the unit of the fixture's clock: 120000 / 60000 is the "2 min" that the alarm's
// text is matched against.
constexpr qint64 TwoMinutes = 120000;

// One fixture per test, so each test gets its own bus, pseudo-terminal, folder and clock. A test
// calls notifyOn before session->open(), so that nothing the session reports goes by unheard.
class Notices : public testing::Test {
  protected:
    // A skip or a failed assertion here keeps the test body from running, so the bodies may take
    // it that session exists.
    void SetUp() override {
        if (!SessionBus::available()) GTEST_SKIP() << "no dbus-daemon";
        ASSERT_FALSE(bus.address().isEmpty());
        ASSERT_TRUE(dir.isValid());
        LineSettings settings;
        settings.recordingsFolder = dir.filePath(QStringLiteral("recordings"));
        settings.line.port = pty.path();
        session = std::make_unique<CaptureSession>(settings);
        // The session reads clockMs through the fixture at each call, so changing the field is
        // enough to move its time.
        session->setClock([this] { return clockMs; });
    }
    // The notifier goes before the session it is connected to, and both before the bus and the
    // terminal. This also runs after a skipped SetUp, where both pointers are still null.
    void TearDown() override {
        notifier.reset();
        session.reset();
    }

    void notifyOn(const QDBusConnection& connection) {
        notifier = std::make_unique<NoDataNotifier>(connection);
        QObject::connect(session.get(), &CaptureSession::happened, notifier.get(),
                         &NoDataNotifier::take);
    }
    void listen() { ASSERT_TRUE(listener.listenOn(bus.connect(QStringLiteral("listener")))); }
    void send(unsigned n) const { pty.write(testframes::frameOf(testframes::payloadOf(n))); }
    // The clock moves first, so that the check sees the new time. Asking for the check directly
    // spares the test two real minutes.
    void passTime(qint64 ms) {
        clockMs += ms;
        session->checkForSilence();
    }
    // Waits for at least this many calls, then insists on exactly this many: with two calls in the
    // list, heard(1) fails.
    bool heard(std::size_t calls) {
        return waitFor([&] { return listener.calls.size() >= calls; }) &&
               listener.calls.size() == calls;
    }
    // The bare file name, as the notices show it: "/dev/pts/3" gives "3".
    QString port() const { return QFileInfo(pty.path()).fileName(); }

    SessionBus bus;
    NotificationListener listener;
    QTemporaryDir dir;
    Pty pty;
    std::unique_ptr<CaptureSession> session;
    std::unique_ptr<NoDataNotifier> notifier;
    qint64 clockMs = 1'000'000;
};

TEST_F(Notices, TheAlarmAndTheReturnOfRecordsReachTheNotificationService) {
    listen();
    notifyOn(bus.connect(QStringLiteral("nivrec")));
    session->open();
    send(1);
    // The record must be counted before the clock jumps, or it could arrive after the jump and
    // count as fresh data.
    ASSERT_TRUE(waitFor([&] { return session->counters().goodFrames == 1; }));
    passTime(TwoMinutes);
    ASSERT_TRUE(heard(1));
    const NotificationListener::Call& alarm = listener.calls[0];
    EXPECT_EQ(alarm.appName, "Nivrec");
    EXPECT_EQ(alarm.replacesId, 0u);
    EXPECT_EQ(alarm.summary, QStringLiteral("No data from ") + port());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^No record since \\d\\d:\\d\\d:\\d\\d \\(2 min\\)\\.$"))
            .match(alarm.body)
            .hasMatch())
        << alarm.body.toStdString();
    EXPECT_EQ(alarm.hints.value(QStringLiteral("urgency")).toInt(), 2);
    EXPECT_EQ(alarm.hints.value(QStringLiteral("desktop-entry")).toString(), "nivrec");

    passTime(60000); // the silence grows: told once is enough
    // A call that must not come cannot be waited for, so it gets a little time to turn up before
    // the count.
    spin(100);
    EXPECT_EQ(listener.calls.size(), 1u);

    // The second notice has to carry the id that the service gave the first, so the answer must be
    // in before record 2 sets it off.
    ASSERT_TRUE(waitFor([&] { return notifier->answered() == 1; }));
    send(2);
    ASSERT_TRUE(heard(2));
    const NotificationListener::Call& back = listener.calls[1];
    EXPECT_EQ(back.summary, QStringLiteral("Data from %1 again").arg(port()));
    // 120000 + 60000 ms of silence make the 3 min.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^Records came back at \\d\\d:\\d\\d:\\d\\d after 3 min\\.$"))
                    .match(back.body)
                    .hasMatch())
        << back.body.toStdString();
    // Read from the list again, since `alarm` was bound before the list grew.
    EXPECT_EQ(back.replacesId, listener.calls[0].id) << "the alarm's notice gives way";
    EXPECT_EQ(back.hints.value(QStringLiteral("urgency")).toInt(), 1);
    EXPECT_TRUE(notifier->lastError().isEmpty()) << notifier->lastError().toStdString();
}

// No record is sent at all: the silence counts from the opening of the line.
TEST_F(Notices, ALineThatGoesAwayEndsTheAlarmWithoutANoticeOfData) {
    listen();
    notifyOn(bus.connect(QStringLiteral("nivrec")));
    session->open();
    passTime(TwoMinutes);
    ASSERT_TRUE(heard(1));
    pty.closeMaster();
    // Counting calls means something only once the session has noticed the loss.
    ASSERT_TRUE(
        waitFor([&] { return session->lineState() == CaptureSession::LineState::Retrying; }));
    spin(100);
    EXPECT_EQ(listener.calls.size(), 1u);
}

struct Unreachable {
    const char* name;
    bool busThere; // a bus without the service, or no bus at all
};

class NoService : public Notices, public testing::WithParamInterface<Unreachable> {};

TEST_P(NoService, CostsNothingButTheReason) {
    // listen() is not called here, so the private bus has nobody to take the notice. The other
    // case names a socket path in the fresh temporary folder where nothing was created.
    notifyOn(GetParam().busThere
                 ? bus.connect(QStringLiteral("nivrec"))
                 : QDBusConnection::connectToBus(QStringLiteral("unix:path=") +
                                                     dir.filePath(QStringLiteral("no-bus")),
                                                 dir.path()));
    session->open();
    passTime(TwoMinutes);
    ASSERT_TRUE(waitFor([&] { return !notifier->lastError().isEmpty(); }));
    EXPECT_EQ(notifier->answered(), 0);
    send(1); // records go on as before
    ASSERT_TRUE(waitFor([&] { return session->counters().goodFrames == 1; }));
    // The watch recovers with the record even though nobody could be told of the alarm.
    EXPECT_FALSE(session->dataWatch().stale());
}

INSTANTIATE_TEST_SUITE_P(Cases, NoService,
                         testing::Values(Unreachable{"OnTheBus", true},
                                         Unreachable{"BusMissing", false}),
                         [](const testing::TestParamInfo<Unreachable>& p) {
                             return std::string(p.param.name);
                         });

} // namespace
