/*
 * Opens sets of program windows on pseudo-terminal lines and checks that each keeps to its own
 * port, records and settings. Everything a set remembers lies in the test's folder, so a second
 * WindowSet made there after the first is gone stands for a restart of the program. The plain
 * tests look at ports, titles, settings files and the list of open windows. The publishing tests
 * add a broker and one subscriber that gathers the messages of both stations across the restart,
 * and turn each message back into the number of the record written to the line.
 */
#include "forms/WindowSet.h"
#include "forms/MainWindow.h"
#include "publish/Station.h"
#include "recording/RecordingNames.h"

#include "FormFixture.h"
#include "MqttBroker.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <map>
#include <set>

using namespace testsupport;

namespace {

class Windows : public FormFixture {
  protected:
    // Reads the file anew on each call, so it shows what the windows have written so far: the
    // numbers of the open windows, as in "1,2".
    QString kept() const {
        return QSettings(path("nivrec.ini"), QSettings::IniFormat).value("Windows/Open").toString();
    }
    static QString portOf(MainWindow* w) { return w->session().link().port(); }
    // The second serial line, beside the fixture's own pty. Bytes written to it must reach only
    // the window opened on its path.
    Pty second;
};

TEST_F(Windows, OnePerPortEachWithItsOwnRecordsAndSettings) {
    WindowSet set(dir.path());
    set.open({pty.path(), second.path()});
    ASSERT_EQ(set.windows().size(), 2);
    MainWindow* one = set.windows()[0];
    MainWindow* two = set.windows()[1];
    EXPECT_TRUE(waitFor([&] { return one->session().isOpen() && two->session().isOpen(); }));
    EXPECT_EQ(portOf(one), pty.path());
    EXPECT_EQ(portOf(two), second.path());
    EXPECT_EQ(one->windowTitle(), recordingPortName(pty.path()) + " - Nivrec");
    // Only the second window carries its number in the title; the first looks like a program with
    // a single window.
    EXPECT_EQ(two->windowTitle(), recordingPortName(second.path()) + " - Nivrec 2");
    EXPECT_EQ(kept(), "1,2");

    second.write(testframes::frameOf(testframes::payloadOf(7)));
    ASSERT_TRUE(waitFor([&] { return two->records().count() == 1; }));
    // The record has already arrived where it belongs. The extra time gives it a chance to turn up
    // in the wrong window too, without which the zero below would prove little.
    spin(100);
    EXPECT_EQ(one->records().count(), 0u);
    // The first window uses the plain file name and the second adds its number, as the spool
    // folders do further down.
    EXPECT_TRUE(QFile::exists(path("ComCfg-2")));
    EXPECT_TRUE(QFile::exists(path("ComCfg")));
}

TEST_F(Windows, TheWindowsOpenAtTheEndOpenAgainOnTheirPorts) {
    {
        // The inner block destroys the set before the next one is made, so the two never hold the
        // ports or the settings at the same time.
        WindowSet set(dir.path());
        set.open({pty.path(), second.path()});
        ASSERT_TRUE(waitFor(
            [&] { return set.windows().size() == 2 && set.windows()[1]->session().isOpen(); }));
    } // the program ends with both open
    WindowSet again(dir.path());
    // Without ports given, the set goes by the windows kept from last time.
    again.open();
    ASSERT_EQ(again.windows().size(), 2);
    EXPECT_TRUE(waitFor([&] { return again.windows()[1]->session().isOpen(); }));
    EXPECT_EQ(portOf(again.windows()[0]), pty.path());
    EXPECT_EQ(portOf(again.windows()[1]), second.path());

    again.windows()[1]->closeUnattended(); // closed while the other stays: not kept
    ASSERT_TRUE(waitFor([&] {
        // Processing events by hand does not carry out deleteLater(), so the deferred deletions
        // are sent on each try. Without that the closed window could stay in the set until the
        // wait runs out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // as a loop does
        return again.windows().size() == 1;
    }));
    // Closing one window while another stays takes it off the list, unlike the end of the program
    // above, which kept both.
    EXPECT_EQ(kept(), "1");
}

TEST_F(Windows, NewWindowAsksForItsPort) {
    WindowSet set(dir.path());
    // Nothing is kept yet in this folder, so a single window opens, on the fixture's line.
    set.open();
    ASSERT_EQ(set.windows().size(), 1);
    QString asked;
    dialogs->onModal = [&](QDialog& d) {
        asked = d.windowTitle();
        // The port is typed, as a pseudo-terminal's path need not be among the ports the box
        // offers.
        d.findChild<QComboBox*>("portBox")->setEditText(second.path());
        d.done(QDialog::Accepted);
    };
    set.windows()[0]->findChild<QAction*>("newWindowAction")->trigger();
    ASSERT_EQ(set.windows().size(), 2);
    ASSERT_TRUE(waitFor([&] { return set.windows()[1]->session().isOpen(); }));
    EXPECT_EQ(asked, "Communication Setup");
    EXPECT_EQ(portOf(set.windows()[1]), second.path());
    EXPECT_EQ(portOf(set.windows()[0]), pty.path()); // the first keeps its own
    EXPECT_EQ(set.windows()[1]->windowNumber(), 2);
    EXPECT_EQ(kept(), "1,2");
}

// Two windows in one program on two lines, both publishing to one broker under their ports'
// own names: each station's topic carries its own port's records only, each once, seq without
// a gap, through a spool of each window's own when Record to Disk is off; and after a restart
// each window has its own settings again and its station goes on where it was.
struct TwoStationsCase {
    const char* name;
    // Decides whether records go to disk in the recordings folder or only pass through a spool.
    bool recording;
};
void PrintTo(const TwoStationsCase& c, std::ostream* os) {
    *os << c.name;
}

class TwoStations : public Windows, public testing::WithParamInterface<TwoStationsCase> {
  protected:
    // The order matters: the variable must be set and the settings file written before a test
    // makes its first window, and the file needs the port of a running broker. The subscriber
    // listens before any station publishes, so it misses no record.
    void SetUp() override {
        Windows::SetUp();
        oldState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", path("state").toLocal8Bit());
        ASSERT_TRUE(QDir().mkpath(path("broker")));
        broker = std::make_unique<MqttBroker>(path("broker"));
        broker->start();
        // The + stands for one level of the topic, here the station's name, so one subscriber
        // hears both stations.
        subscriber = std::make_unique<MqttSubscriber>(broker->port(), "nivrec/+/records");
        QFile prefs(path("nivrec.ini"));
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
        prefs.write(QStringLiteral("[Recording]\nFolder=%1\nEnabled=%2\n"
                                   "[Publish]\nEnabled=true\nUrl=mqtt://127.0.0.1:%3\n")
                        .arg(recordings(), GetParam().recording ? "true" : "false")
                        .arg(broker->port())
                        .toUtf8());
    }
    // Puts the variable back for later tests in the same process. If it was unset it is now empty,
    // which the XDG rules treat alike.
    void TearDown() override { qputenv("XDG_STATE_HOME", oldState); }

    // The settings name no station, so the name comes from the port, and each line has a topic of
    // its own.
    static std::string topicOf(const Pty& line) {
        return "nivrec/" + defaultStationName(line.path()) + "/records";
    }
    // Each record number the topic carried, by seq; a seq seen twice must carry one record.
    std::map<int, std::set<unsigned>> carried(const Pty& line) const {
        std::map<int, std::set<unsigned>> bySeq;
        for (const auto& m : subscriber->messages()) {
            if (m.topic != topicOf(line)) continue;
            const QJsonObject o =
                QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object();
            const std::string text = o.value(QStringLiteral("line")).toString().toStdString();
            // The record number is found by trying: each candidate is formatted as a record and
            // compared with the text. The tests use numbers below 1080. A text that fits none adds
            // nothing, so its seq is missing from the result.
            for (unsigned n = 0; n < 3000; ++n)
                if (text == formatRecord(testframes::frameOf(testframes::payloadOf(n))))
                    bySeq[o.value(QStringLiteral("seq")).toInt()].insert(n);
        }
        return bySeq;
    }
    // All frames go out in one write, so the window has to split the stream into records itself.
    static void send(const Pty& line, unsigned first, unsigned count) {
        std::string bytes;
        for (unsigned n = first; n < first + count; ++n)
            bytes += testframes::frameOf(testframes::payloadOf(n));
        line.write(bytes);
    }
    // The records [first, first + count) of line, each under its own seq from 1 on.
    void expectCarried(const Pty& line, unsigned first, unsigned count) {
        // The wait ends at count or more and the exact number is checked after it, so a surplus is
        // reported as such and not as a time-out.
        ASSERT_TRUE(waitFor([&] { return carried(line).size() >= count; }, 20000))
            << carried(line).size();
        const std::map<int, std::set<unsigned>> got = carried(line);
        ASSERT_EQ(got.size(), count);
        int seq = 1;
        for (const auto& [s, records] : got) {
            // The map runs in order of seq, so counting along finds a gap at once.
            EXPECT_EQ(s, seq++);
            // With first = 1000, seq 5 must carry record 1004 and nothing else. A message
            // delivered twice adds nothing to the set; a seq used for two different records leaves
            // two numbers in it and fails.
            EXPECT_EQ(records, std::set<unsigned>{first + static_cast<unsigned>(s - 1)})
                << "seq " << s;
        }
    }

    QByteArray oldState;
    std::unique_ptr<MqttBroker> broker;
    // Declared after the broker, so it is destroyed first and leaves while the broker still runs.
    std::unique_ptr<MqttSubscriber> subscriber;
};

TEST_P(TwoStations, EachCarriesItsOwnPortsRecordsOnceAndKeepsItsSettings) {
    const QString spool = path("state/nivrec/spool");
    {
        WindowSet set(dir.path());
        set.open({pty.path(), second.path()});
        ASSERT_EQ(set.windows().size(), 2);
        MainWindow* one = set.windows()[0];
        MainWindow* two = set.windows()[1];
        ASSERT_TRUE(waitFor(
            [&] {
                return one->session().publishing().state() == Publishing::State::Connected &&
                       two->session().publishing().state() == Publishing::State::Connected;
            },
            20000));
        // Spools are checked only with recording off. The two windows must not share one, or their
        // records would mix.
        if (!GetParam().recording) {
            EXPECT_EQ(one->session().publishing().folder(), spool);
            EXPECT_EQ(two->session().publishing().folder(), spool + "-2");
        }
        send(pty, 0, 40);
        // The numbers start at 1000 here and at 0 on the other line, so a record on the wrong
        // topic is recognised by its number.
        send(second, 1000, 40);
        expectCarried(pty, 0, 40);
        expectCarried(second, 1000, 40);
        // Changed in the second window only. After the restart the first must still say daily.
        two->findChild<QAction*>(QStringLiteral("rotation-hourly"))->trigger();
    } // the program ends with both open
    WindowSet again(dir.path());
    again.open();
    ASSERT_EQ(again.windows().size(), 2);
    MainWindow* one = again.windows()[0];
    MainWindow* two = again.windows()[1];
    EXPECT_EQ(one->session().settings().rotation.text(), QStringLiteral("daily"));
    EXPECT_EQ(two->session().settings().rotation.text(), QStringLiteral("hourly"));
    EXPECT_EQ(two->session().settings().recording, GetParam().recording);
    // The name taken from the port must not have been written into the settings as if the user had
    // chosen it.
    EXPECT_EQ(two->session().settings().publish.station, QString());
    // Both lines must be open before anything is written to them, and both stations connected
    // again.
    ASSERT_TRUE(waitFor(
        [&] {
            return one->session().isOpen() && two->session().isOpen() &&
                   one->session().publishing().state() == Publishing::State::Connected &&
                   two->session().publishing().state() == Publishing::State::Connected;
        },
        20000));
    send(pty, 40, 40);
    send(second, 1040, 40);
    // The subscriber still holds the messages from before the restart, so all 80 are expected as
    // one run: seq 41 must be record 40 here and record 1040 on the other line. A station that
    // began again at 1 would put two records under one seq.
    expectCarried(pty, 0, 80);
    expectCarried(second, 1000, 80);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoStations,
                         testing::Values(TwoStationsCase{"RecordingIntoOneFolder", true},
                                         TwoStationsCase{"ThroughTheirSpools", false}),
                         [](const testing::TestParamInfo<TwoStationsCase>& p) {
                             // GoogleTest makes this part of the test's name, so a case's name may
                             // hold only letters, digits and underscores and must be unique.
                             return std::string(p.param.name);
                         });

} // namespace
