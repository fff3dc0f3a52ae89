// nivrec-record as a station viewers ask for history: records from a pseudo-terminal reach the
// records topic, and a history request gives them back with the same seqs and bytes.

#include "HistoryClient.h"
#include "RecordToolFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace recordtool;
using testsupport::HistoryAnswer;
using testsupport::HistoryClient;
using testsupport::MqttBroker;
using testsupport::MqttSubscriber;

TEST_F(RecordTool, AnswersHistoryWithWhatTheRecordsTopicCarried) {
    MqttBroker broker(dir.path());
    broker.start();
    MqttSubscriber subscriber(broker.port(), "nivrec/lab/records");
    QProcess& recorder = record(publishTo(broker));
    ASSERT_TRUE(errorsSay("history: answering requests on nivrec/lab/history"));
    feed(0, 300);
    ASSERT_TRUE(subscriber.wait([](const auto& m) { return m.size() >= 300; }, Patience));

    HistoryClient viewer(broker.port());
    std::vector<std::string> carried;
    for (const auto& m : subscriber.messages())
        carried.push_back(m.payload);
    EXPECT_EQ(viewer.fetch("lab", 1), carried);
    const std::optional<HistoryAnswer> recording =
        viewer.request("lab", R"({"start":"recording","max":1})");
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->header, R"({"from":1,"count":1,"next":2,"newest":300})");

    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitCode(), 0);
}

TEST_F(RecordTool, HistoryOptionsGoWithPublishing) {
    QProcess& alone = run({QStringLiteral("--no-history"), pty.path()});
    alone.waitForFinished(Patience);
    EXPECT_EQ(alone.exitCode(), 2);
    EXPECT_NE(errors(0).find("--no-history and --history-rate go with --publish"),
              std::string::npos);
    MqttBroker broker(dir.path());
    QProcess& badRate = record(publishTo(broker) +
                               QStringList{QStringLiteral("--history-rate"), QStringLiteral("0")});
    badRate.waitForFinished(Patience);
    EXPECT_EQ(badRate.exitCode(), 2);
    EXPECT_NE(errors(1).find("--history-rate takes"), std::string::npos);
}

} // namespace
