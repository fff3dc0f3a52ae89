// nivrec-record as a station viewers ask for history: records from a pseudo-terminal reach the
// records topic, and a history request gives them back with the same seqs and bytes.

#include "HistoryClient.h"
#include "RecordToolFixture.h"

#include <QElapsedTimer>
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

namespace {

using namespace recordtool;
using testsupport::HistoryAnswer;
using testsupport::HistoryClient;
using testsupport::MqttBroker;

// How long SIGTERM may take to end a recorder whatever the broker does: the last records'
// wait (2 s), the offline status's (1 s), and each client's bounded stop.
constexpr int StopBoundMs = 10000;

std::int64_t msToEnd(QProcess& recorder) {
    QElapsedTimer timer;
    timer.start();
    ::kill(static_cast<pid_t>(recorder.processId()), SIGTERM);
    recorder.waitForFinished(Patience);
    return timer.elapsed();
}

// Two stations with history on, the broker restarted under them again and again, at times
// while their clients were still connecting: each time both answer history again, and SIGTERM
// ends each within the stop bound, the last while its broker is away.
TEST_F(RecordTool, HistoryAnswersAgainAfterEveryBrokerRestartAndSigtermEndsInBound) {
    MqttBroker broker(dir.path());
    broker.start();
    testsupport::Pty secondLine;
    QProcess& first = record(publishTo(broker, QStringLiteral("one")));
    QProcess& second =
        run(QStringList{QStringLiteral("--recordings"), dir.filePath(QStringLiteral("rec2"))} +
            publishTo(broker, QStringLiteral("two")) + QStringList{secondLine.path()});
    ASSERT_TRUE(errorsSay("history: answering requests on nivrec/one/history", 0)) << errors(0);
    ASSERT_TRUE(errorsSay("history: answering requests on nivrec/two/history", 1)) << errors(1);
    feed(0, 50);
    ASSERT_TRUE(recorded(50));

    const auto answers = [&](const std::string& station, std::int64_t newest) {
        return waitUntil([&] {
            HistoryClient viewer(broker.port());
            const std::optional<HistoryAnswer> a =
                viewer.request(station, R"({"from":1,"max":10})", 2000);
            return a && a->field("newest") >= newest;
        });
    };
    for (int restart = 0; restart < 8; ++restart) {
        broker.stop();
        // Every other time back at once, while the clients' attempts are under way.
        if (restart % 2 == 0) QThread::msleep(1500);
        broker.start();
        EXPECT_TRUE(answers("one", 50)) << "restart " << restart << "\n" << errors(0);
        EXPECT_TRUE(answers("two", 0)) << "restart " << restart << "\n" << errors(1);
    }

    broker.stop();
    broker.start(); // the first station stops while its clients connect again
    const std::int64_t firstTook = msToEnd(first);
    EXPECT_EQ(first.exitCode(), 0) << errors(0);
    EXPECT_LT(firstTook, StopBoundMs);
    broker.stop(); // the second while nothing listens
    const std::int64_t secondTook = msToEnd(second);
    EXPECT_EQ(second.exitCode(), 0) << errors(1);
    EXPECT_LT(secondTook, StopBoundMs);
}

} // namespace
