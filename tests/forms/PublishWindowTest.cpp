/*
 * Publishes records to a real MQTT broker through the main window's Publish dialog and checks the
 * status bar, the delivered messages and the settings file. A test starts the form, calls
 * answerPublish to arm the dialog hook, and only then triggers publishAction, as the hook runs
 * while the dialog is up. The hook leaves its outcome in accepted and dialogError. Connecting and
 * delivery happen in the background, so tests wait for the panel or the subscriber before they
 * compare.
 */
#include "FormFixture.h"
#include "MqttBroker.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>

using namespace testsupport;

namespace {

// A real broker in folder, and a subscriber to station "desk"'s records.
struct BrokerAndSubscriber {
    explicit BrokerAndSubscriber(const QString& folder) : broker(folder) {
        // The folder is there before the broker starts, and the subscriber is created last so that
        // it has a running broker to connect to before anything is published.
        QDir().mkpath(folder);
        broker.start();
        subscriber = std::make_unique<MqttSubscriber>(broker.port(), "nivrec/desk/records");
    }
    MqttBroker broker;
    // Held by pointer so that it can be created after the broker has started. Declared after
    // broker, it is destroyed first, while the broker object still exists.
    std::unique_ptr<MqttSubscriber> subscriber;
};

class PublishWindow : public FormFixture {
  protected:
    // Answers the Publish dialog with these settings and OK; returns what the dialog showed.
    void answerPublish(const QString& url, const QString& station) {
        // The hook outlives this call, so url and station are captured by value. The capture also
        // takes the fixture's this pointer, through which the results are written back.
        dialogs->onModal = [=](QDialog& d) {
            d.findChild<QCheckBox*>(QStringLiteral("enabledBox"))->setChecked(true);
            d.findChild<QLineEdit*>(QStringLiteral("urlEdit"))->setText(url);
            d.findChild<QLineEdit*>(QStringLiteral("stationEdit"))->setText(station);
            d.accept();
            // accept() can leave the dialog open when it refuses the input, so the result is read
            // back instead of assumed.
            accepted = d.result() == QDialog::Accepted;
            dialogError = d.findChild<QLabel*>(QStringLiteral("errorLabel"))->text();
            // A refused dialog is still open here. It is closed only after its error text has been
            // copied.
            if (!accepted) d.reject();
        };
    }
    // The publishing panel of the health line: what it says, and its full text.
    QString shown() const { return label("publishingLabel"); }
    QString toolTip() const { return panel("publishingLabel")->toolTip(); }

    // Starts false, so a dialog that never appeared also fails a test that expects acceptance.
    bool accepted = false;
    QString dialogError;
};

TEST_F(PublishWindow, PublishesWhatItRecordsAndShowsTheConnectionInTheStatusBar) {
    BrokerAndSubscriber desk(path("broker"));
    MqttBroker& broker = desk.broker;
    MqttSubscriber& subscriber = *desk.subscriber;
    start();
    EXPECT_EQ(toolTip(), "Publishing off");

    const QString url = QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port());
    answerPublish(url, QStringLiteral("desk"));
    action("publishAction")->trigger();
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(waitFor([&] { return toolTip().endsWith(QLatin1String("connected")); }))
        << toolTip().toStdString();
    EXPECT_EQ(toolTip(), QStringLiteral("Publishing to %1: connected").arg(url));
    EXPECT_EQ(shown(), "Publishing: connected");

    sendFrames(1, 5);
    ASSERT_TRUE(waitForRecords(5));
    // Reaching the subscriber is a separate step from the form's own record count. The assertion
    // also keeps messages[n - 1] below within range.
    ASSERT_TRUE(subscriber.wait(
        [](const std::vector<MqttSubscriber::Message>& m) { return m.size() >= 5; }, 20000));
    const auto messages = subscriber.messages();
    for (unsigned n = 1; n <= 5; ++n) {
        const QJsonObject r =
            QJsonDocument::fromJson(QByteArray::fromStdString(messages[n - 1].payload)).object();
        // Message 0 must carry seq 1 and message 4 seq 5, which checks the order as well as the
        // content.
        EXPECT_EQ(r.value(QStringLiteral("seq")).toInt(), static_cast<int>(n));
        EXPECT_EQ(r.value(QStringLiteral("line")).toString().toStdString(),
                  formatRecord(testframes::frameOf(testframes::payloadOf(n))));
    }
    // Kept for the next start, the password excepted.
    const QSettings prefs(path("nivrec.ini"), QSettings::IniFormat);
    EXPECT_EQ(prefs.value(QStringLiteral("Publish/Url")).toString(), url);
    EXPECT_EQ(prefs.value(QStringLiteral("Publish/Station")).toString(), "desk");
    EXPECT_TRUE(prefs.value(QStringLiteral("Publish/Enabled")).toBool());
    EXPECT_FALSE(prefs.contains(QStringLiteral("Publish/Password")));
}

TEST_F(PublishWindow, ABrokerThatCannotBeReachedStandsOutWithItsReason) {
    start();
    EXPECT_EQ(panel("publishingLabel")->backgroundRole(), QPalette::Window);
    // The refusal expected below depends on nothing listening on this port.
    answerPublish(QStringLiteral("mqtt://127.0.0.1:%1").arg(freeTcpPort()), QStringLiteral("desk"));
    action("publishAction")->trigger();
    ASSERT_TRUE(waitFor([&] { return shown().startsWith("Publishing down: "); }, 10000))
        << shown().toStdString();
    EXPECT_EQ(shown(), "Publishing down: cannot connect: Connection refused");
    EXPECT_EQ(panel("publishingLabel")->backgroundRole(), QPalette::Highlight);
    EXPECT_EQ(panel("publishingLabel")->foregroundRole(), QPalette::HighlightedText);
    spin(50); // the status bar lays out again
    // The window widens for its status bar, as far as the screen lets it.
    const int wanted = std::min(form->statusBar()->minimumSizeHint().width(),
                                form->screen()->availableGeometry().width());
    // wanted is the smaller of two widths: a hint of 900 on a screen 800 wide gives 800. The
    // screen must therefore offer more than 659 for this to hold.
    EXPECT_GT(wanted, 659);
    EXPECT_GE(form->width(), wanted);
}

TEST_F(PublishWindow, WithRecordToDiskOffEveryRecordIsStillPublished) {
    BrokerAndSubscriber desk(path("broker"));
    MqttBroker& broker = desk.broker;
    MqttSubscriber& subscriber = *desk.subscriber;
    start();
    // The action is a toggle that starts checked, so one trigger turns recording off.
    action("recordAction")->trigger();
    ASSERT_FALSE(action("recordAction")->isChecked());
    answerPublish(QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), QStringLiteral("desk"));
    action("publishAction")->trigger();
    ASSERT_TRUE(waitFor([&] { return shown() == "Publishing: connected"; }, 10000))
        << shown().toStdString();
    EXPECT_EQ(label("recordingLabel"), "Not recording");
    sendFrames(1, 12);
    ASSERT_TRUE(waitForRecords(12));
    ASSERT_TRUE(subscriber.wait(
        [](const std::vector<MqttSubscriber::Message>& m) { return m.size() >= 12; }, 20000));
    const auto messages = subscriber.messages();
    for (unsigned n = 1; n <= 12; ++n)
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(messages[n - 1].payload))
                      .object()
                      .value(QStringLiteral("seq"))
                      .toInt(),
                  static_cast<int>(n));
    // Looked at only after all twelve records were delivered, so a file begun for a late one would
    // be found too.
    EXPECT_TRUE(QDir(recordings()).entryList({QStringLiteral("nivrec-*.txt")}).isEmpty());
}

TEST_F(PublishWindow, ABadUrlKeepsTheDialogOpenAndSaysWhy) {
    start();
    answerPublish(QStringLiteral("http://broker"), QString());
    action("publishAction")->trigger();
    EXPECT_FALSE(accepted);
    EXPECT_EQ(dialogError,
              "The broker URL is not valid: the URL must start with mqtt:// or mqtts://.");
    // The refused URL has not switched publishing on.
    EXPECT_EQ(shown(), "Publishing off");
}

} // namespace
