// The overview's rows, against a real broker with the lab's access list: stations publishing
// in this process, and nivrec-record on a pseudo-terminal killed so that its last will speaks.

#include "station/StationDirectory.h"

#include "StationLab.h"

#include "wire/RecordMessage.h"

#include "Frames.h"
#include "Pty.h"
#include "RawMqttClient.h"
#include "Spin.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace stationlab;
using State = StationDirectory::State;

const StationDirectory::Row* rowOf(const StationDirectory& d, const QString& station) {
    for (const auto& r : d.rows())
        if (r.station == station) return &r;
    return nullptr;
}

bool waitForState(const StationDirectory& d, const QString& station, State state) {
    return testsupport::waitFor(
        [&] {
            const auto* r = rowOf(d, station);
            return r && r->shownState() == state;
        },
        Patience);
}

TEST(StationDirectory, OnlineOfflineByLastWillStaleAndAppearing) {
    Lab lab({"lab1", "lab2", "lab3"});
    Station lab1(lab, "lab1");
    lab1.record(0, 100);

    // lab2: the recorder itself, on a line, as a service runs it.
    testsupport::Pty line;
    qputenv("NIVREC_MQTT_PASSWORD", passwordOf("lab2").c_str());
    const QTemporaryDir lab2Folder;
    const pid_t recorder = testsupport::spawnProcess(
        QStringLiteral(NIVREC_RECORD),
        {QStringLiteral("--recordings"), lab2Folder.path(), QStringLiteral("--publish"),
         QStringLiteral("mqtt://lab2@127.0.0.1:%1").arg(lab.broker.port()),
         QStringLiteral("--station"), QStringLiteral("lab2"), line.path()},
        lab2Folder.filePath(QStringLiteral("stderr")));
    qunsetenv("NIVREC_MQTT_PASSWORD");

    std::int64_t now = lab1.timeOf(99) + 1000;
    StationDirectory directory;
    directory.setClock([&now] { return now; });
    QSignalSpy appeared(&directory, &StationDirectory::stationAppeared);
    QString error;
    ASSERT_TRUE(directory.start(lab.viewer(), &error)) << error.toStdString();
    ASSERT_TRUE(testsupport::waitFor([&] { return directory.isConnected(); }, Patience));
    lab1.start(); // records are not kept: only those published while the overview is open count

    // All of lab1's records, counted in the one second the clock stands on.
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const auto* r = rowOf(directory, QStringLiteral("lab1"));
            return r && r->recordsPerMinute == 100 * 60;
        },
        Patience));
    EXPECT_EQ(rowOf(directory, QStringLiteral("lab1"))->lastRecordMs, lab1.timeOf(99));
    EXPECT_EQ(rowOf(directory, QStringLiteral("lab1"))->shownState(), State::Online);
    ASSERT_TRUE(waitForState(directory, QStringLiteral("lab2"), State::Online));
    line.write(testframes::frameOf(testframes::payloadOf(1)));
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return rowOf(directory, QStringLiteral("lab2"))->lastRecordMs > 0; }, Patience));

    // The station's own alarm, then its end without a word: the broker says its last will.
    lab1.publisher().setStale(true);
    EXPECT_TRUE(waitForState(directory, QStringLiteral("lab1"), State::Stale));
    EXPECT_FALSE(rowOf(directory, QStringLiteral("lab1"))->staleByRecords);
    ::kill(recorder, SIGKILL);
    testsupport::waitForExit(recorder);
    EXPECT_TRUE(waitForState(directory, QStringLiteral("lab2"), State::Offline));

    // A station that comes while the overview is open.
    Station lab3(lab, "lab3", lab1.timeOf(0));
    lab3.record(0, 10);
    lab3.start();
    ASSERT_TRUE(waitForState(directory, QStringLiteral("lab3"), State::Online));
    EXPECT_TRUE(appeared.contains(QVariantList{QStringLiteral("lab3")}));
    EXPECT_EQ(directory.rows().size(), 3u);

    // It says online, but its records stopped: stale by its last record's time; and a minute on,
    // none in the last minute.
    now += directory.staleAfterMs() + 61000;
    directory.refresh();
    const auto* lab3Row = rowOf(directory, QStringLiteral("lab3"));
    EXPECT_EQ(lab3Row->state, State::Online);
    EXPECT_TRUE(lab3Row->staleByRecords);
    EXPECT_EQ(lab3Row->shownState(), State::Stale);
    EXPECT_EQ(lab3Row->recordsPerMinute, 0);
}

// Anyone may announce stations: the overview holds at most MaxStations and counts the others,
// and takes no name a station could not have.
TEST(StationDirectory, HoldsABoundedNumberOfStationsAndCountsTheRest) {
    Lab lab({}, Lab::Access::Open);
    testsupport::RawMqttClient attacker(lab.broker.port());
    const std::size_t stations = StationDirectory::MaxStations + 500;
    for (std::size_t i = 0; i < stations; ++i)
        attacker.send("nivrec/s" + std::to_string(10000 + i) + "/status", "online", {{}, {}, true});
    for (const std::string& bad : {std::string(200, 'n'), std::string(101, 'm')})
        attacker.send("nivrec/" + bad + "/status", "online", {{}, {}, true});
    ASSERT_TRUE(attacker.publish("nivrec/last/status", "online", {{}, {}, true}));

    StationDirectory directory;
    QString error;
    ASSERT_TRUE(directory.start(lab.viewer(), &error)) << error.toStdString();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return directory.stationsNotHeld() + directory.rows().size() == stations + 1; },
        Patience))
        << directory.rows().size();
    EXPECT_EQ(directory.rows().size(), StationDirectory::MaxStations);
    EXPECT_EQ(directory.stationsNotHeld(), stations + 1 - StationDirectory::MaxStations);
    EXPECT_EQ(directory.badNames(), 2u);
    for (const auto& row : directory.rows())
        EXPECT_LE(row.station.size(), 100);
}

// A record timed far in the future neither shows as the last record nor keeps the station fresh.
TEST(StationDirectory, ARecordTimedInTheFutureIsNotFresh) {
    Lab lab({}, Lab::Access::Open);
    const std::int64_t t0 = 1797413400000;
    std::int64_t now = t0 + 1000;
    StationDirectory directory;
    directory.setClock([&now] { return now; });
    ASSERT_TRUE(directory.start(lab.viewer()));
    ASSERT_TRUE(testsupport::waitFor([&] { return directory.isConnected(); }, Patience));
    testsupport::RawMqttClient station(lab.broker.port());
    ASSERT_TRUE(station.publish("nivrec/lab9/status", "online", {{}, {}, true}));
    ASSERT_TRUE(station.publish("nivrec/lab9/records", recordPayload(1, t0, "a, 1")));
    ASSERT_TRUE(station.publish("nivrec/lab9/records",
                                R"({"seq":2,"time":"9999-12-31T23:59:59.999Z","line":"b, 2"})"));
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            const auto* r = rowOf(directory, QStringLiteral("lab9"));
            return r && r->recordsPerMinute == 2 * 60;
        },
        Patience));
    EXPECT_EQ(rowOf(directory, QStringLiteral("lab9"))->lastRecordMs, t0);
    now += directory.staleAfterMs() + 1;
    directory.refresh();
    EXPECT_EQ(rowOf(directory, QStringLiteral("lab9"))->shownState(), State::Stale);
}

} // namespace
