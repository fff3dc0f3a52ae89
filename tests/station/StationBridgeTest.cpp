// Beyond one broker, as the README sets it up: a station on the broker of its room, bridged to a
// central broker (mosquitto's MQTT 5 bridge), and a viewer on the central one. The history
// crosses the bridge both ways (the request in, the answer with its Correlation Data out), then
// the live records follow: every seq once, in order, no hole.

#include "station/StationFeed.h"

#include "StationLab.h"

#include "Spin.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace stationlab;

// The README's bridge block, for the room's broker.
QString bridgeTo(int centralPort) {
    return QStringLiteral("connection central\n"
                          "address 127.0.0.1:%1\n"
                          "bridge_protocol_version mqttv50\n"
                          "cleansession true\n"
                          "topic nivrec/+/records out 1\n"
                          "topic nivrec/+/status out 1\n"
                          "topic nivrec/+/history in 1\n"
                          "topic nivrec-reply/# out 1\n")
        .arg(centralPort);
}

TEST(StationBridge, AViewerOnTheCentralBrokerGetsHistoryThenLiveEverySeqOnce) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("central")));
    QDir().mkpath(dir.filePath(QStringLiteral("room")));
    testsupport::MqttBroker central(dir.filePath(QStringLiteral("central")));
    central.start();
    testsupport::MqttBroker room(dir.filePath(QStringLiteral("room")));
    room.addConfig(bridgeTo(central.port()));
    room.start();

    Station station(room, "lab1", Station::defaultT0(), false);
    station.record(0, 300);
    station.start();
    ASSERT_TRUE(
        testsupport::waitFor([&] { return station.publisher().acknowledged() == 300; }, Patience));
    // The bridge is up once the station's retained status has crossed it.
    testsupport::MqttSubscriber status(central.port(), "nivrec/lab1/status");
    ASSERT_TRUE(status.wait([](const auto& m) { return !m.empty(); }, Patience));

    BrokerSettings viewer;
    viewer.url.host = "127.0.0.1";
    viewer.url.port = central.port();
    Told told;
    StationFeed feed(viewer, "lab1");
    feed.setConsumer(&told);
    StationFeed::Start start;
    start.kind = StationFeed::Start::Kind::Everything;
    ASSERT_TRUE(feed.start(start));
    ASSERT_TRUE(testsupport::waitFor([&] { return told.last() >= 300; }, Patience))
        << feed.stateText().toStdString();
    station.record(300, 600);
    ASSERT_TRUE(testsupport::waitFor([&] { return told.last() >= 600; }, Patience))
        << feed.stateText().toStdString();
    testsupport::spin(200); // nothing more comes

    std::vector<std::uint64_t> want(600);
    std::iota(want.begin(), want.end(), 1);
    EXPECT_EQ(told.seqs, want);
    EXPECT_TRUE(told.holes.empty());
    EXPECT_EQ(told.lines.back(), fullLine(599));
}

} // namespace
