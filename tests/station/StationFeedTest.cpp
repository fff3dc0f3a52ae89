// One station's records as a viewer opens it mid-run, against a real broker with the lab's
// access list and a real publisher on a recordings folder.

#include "station/StationFeed.h"

#include "StationLab.h"

#include "Spin.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace {

using namespace stationlab;

// Every seq from first to last is either told as a record, once, in order, or lies in a hole.
void expectEverySeqOnce(const Told& told, std::uint64_t first, std::uint64_t last,
                        const Station& station) {
    std::vector<std::uint64_t> covered;
    std::size_t hole = 0;
    for (std::size_t i = 0; i < told.seqs.size(); ++i) {
        while (hole < told.holes.size() && told.holes[hole].first < told.seqs[i]) {
            for (std::uint64_t s = told.holes[hole].first; s <= told.holes[hole].last; ++s)
                covered.push_back(s);
            ++hole;
        }
        covered.push_back(told.seqs[i]);
        const int index = static_cast<int>(told.seqs[i]) - 1;
        EXPECT_EQ(told.lines[i], fullLine(index)) << "seq " << told.seqs[i];
        EXPECT_EQ(told.times[i], station.timeOf(index)) << "seq " << told.seqs[i];
    }
    std::vector<std::uint64_t> want;
    for (std::uint64_t s = first; s <= last; ++s)
        want.push_back(s);
    EXPECT_EQ(covered, want);
}

bool waitForSeq(const Told& told, std::uint64_t seq) {
    return testsupport::waitFor([&] { return told.last() >= seq; }, Patience) && told.last() == seq;
}

// A station that keeps no history for viewers (an older version): the feed shows its live
// records from the first one on, and what it cannot get is a hole, never a reordering.
TEST(StationFeed, WithoutHistoryLiveRecordsRunInOrderAcrossRestarts) {
    Lab lab({"lab1"});
    Station station(lab, "lab1");
    station.record(0, 50);
    station.start();
    station.stopHistory();
    ASSERT_TRUE(
        testsupport::waitFor([&] { return station.publisher().acknowledged() == 50; }, Patience));

    Told told;
    StationFeed feed(lab.viewer(), "lab1");
    feed.setConsumer(&told);
    feed.setHistoryTimeoutMs(500);
    ASSERT_TRUE(feed.start({}));
    ASSERT_TRUE(
        testsupport::waitFor([&] { return feed.state() == StationFeed::State::Live; }, Patience));
    station.record(50, 100);
    ASSERT_TRUE(waitForSeq(told, 100));

    lab.broker.stop();
    station.record(100, 150);
    lab.broker.start();
    station.record(150, 200);
    ASSERT_TRUE(waitForSeq(told, 200));

    station.stop();
    station.record(200, 250);
    station.start();
    station.stopHistory();
    ASSERT_TRUE(waitForSeq(told, 250));

    ASSERT_FALSE(told.seqs.empty());
    EXPECT_EQ(told.seqs.front(), 51u); // the first live record
    expectEverySeqOnce(told, 51, 250, station);
}

// What the broker's log says each client published, by topic.
std::set<std::string> topicsPublishedBy(const QString& log, const std::string& clientId) {
    std::set<std::string> topics;
    const QRegularExpression received(
        QStringLiteral("Received PUBLISH from %1 \\([^']*'([^']*)'")
            .arg(QRegularExpression::escape(QString::fromStdString(clientId))));
    for (auto m = received.globalMatch(log); m.hasNext();)
        topics.insert(m.next().captured(1).toStdString());
    return topics;
}

TEST(StationFeed, TheViewerPublishesNothingButHistoryRequests) {
    Lab lab({"lab1"});
    Station station(lab, "lab1");
    station.record(0, 20);
    station.start();
    Told told;
    StationFeed feed(lab.viewer(), "lab1");
    feed.setConsumer(&told);
    feed.setHistoryTimeoutMs(500);
    ASSERT_TRUE(feed.start({}));
    ASSERT_TRUE(
        testsupport::waitFor([&] { return feed.state() == StationFeed::State::Live; }, Patience));
    station.record(20, 40);
    ASSERT_TRUE(waitForSeq(told, 40));
    feed.stop();
    EXPECT_EQ(topicsPublishedBy(lab.brokerLog(), feed.clientId()),
              std::set<std::string>{"nivrec/lab1/history"});

    // And were one to try, the broker refuses a viewer on a station's records topic.
    testsupport::MqttSubscriber reader(lab.broker.port(), "nivrec/lab1/records", {}, "viewer",
                                       ViewerPassword);
    mosquitto_lib_init();
    mosquitto* m = mosquitto_new("viewer-trying", true, nullptr);
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_username_pw_set(m, "viewer", ViewerPassword);
    std::atomic<int> reason{-1};
    mosquitto_user_data_set(m, &reason);
    mosquitto_publish_v5_callback_set(
        m, [](mosquitto*, void* r, int, int rc, const mosquitto_property*) {
            static_cast<std::atomic<int>*>(r)->store(rc);
        });
    ASSERT_EQ(mosquitto_connect(m, "127.0.0.1", lab.broker.port(), 30), MOSQ_ERR_SUCCESS);
    ASSERT_EQ(mosquitto_publish_v5(m, nullptr, "nivrec/lab1/records", 3, "bad", 1, false, nullptr),
              MOSQ_ERR_SUCCESS);
    for (int i = 0; i < 200 && reason < 0; ++i)
        mosquitto_loop(m, 50, 1);
    EXPECT_EQ(reason, MQTT_RC_NOT_AUTHORIZED);
    mosquitto_disconnect(m);
    mosquitto_destroy(m);
    // The station's records stay the station's: the refused message reached no reader, while
    // the station's next record did.
    station.record(40, 41);
    EXPECT_TRUE(reader.wait(
        [](const std::vector<testsupport::MqttSubscriber::Message>& ms) {
            return !ms.empty() && ms.back().payload.find("\"seq\":41,") != std::string::npos;
        },
        Patience));
    for (const auto& message : reader.messages())
        EXPECT_NE(message.payload, "bad");
}

} // namespace
