// The station answering history requests as viewers reach it: a real mosquitto, a real
// publisher publishing the same folder, and viewers asking over MQTT 5 (HistoryClient.h).

#include "publish/HistoryServer.h"
#include "publish/Publisher.h"

#include "recording/RecordTime.h"

#include "HistoryClient.h"
#include "MqttBroker.h"
#include "QtPrint.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using testsupport::HistoryAnswer;
using testsupport::HistoryClient;
using testsupport::MqttBroker;
using testsupport::MqttSubscriber;

constexpr int Patience = 20000;

// 2026-12-16T09:30:00.000Z
constexpr qint64 T0 = 1797413400000;

// Records lie ten milliseconds apart and differ in their text. The byte 0xb0 is no valid UTF-8 on
// its own, so the comparisons cover more than plain ASCII. A digit written right after it in the
// same literal would be taken into the escape.
std::string recordedLine(int i) {
    return recordTimeText(T0 + i * 10) + "\t06/10/31/07, " + std::to_string(1000 + i) +
           ".567, 12.3456, \xb0" + std::to_string(i % 7) + "\r\n";
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs = Patience) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (done()) return true;
        QThread::msleep(20);
    }
    // Asked once more after the last sleep, so a condition met during that sleep still counts.
    // Only the sleeps are added up, so a slow condition makes the wait longer than timeoutMs.
    return done();
}

// A payload that is not JSON or has no seq gives 0, below the seqs the tests expect.
std::int64_t seqOf(const std::string& payload) {
    return static_cast<std::int64_t>(QJsonDocument::fromJson(QByteArray::fromStdString(payload))
                                         .object()
                                         .value(QLatin1String("seq"))
                                         .toDouble());
}

// mosquitto applies each topic line to the user named above it. The station may write its own
// records and any reply topic; the viewer may write requests and read replies under its own name,
// but has no write line for records.
const char* const LabAcl = "user lab1-ttyUSB0\n"
                           "topic write nivrec/lab1-ttyUSB0/records\n"
                           "topic readwrite nivrec/lab1-ttyUSB0/status\n"
                           "topic read nivrec/lab1-ttyUSB0/history\n"
                           "topic write nivrec-reply/#\n"
                           "user viewer\n"
                           "topic read nivrec/+/records\n"
                           "topic read nivrec/+/status\n"
                           "topic write nivrec/+/history\n"
                           "topic read nivrec-reply/viewer/#\n";

class HistoryServerTest : public testing::Test {
  protected:
    // The broker works in a folder inside dir, so dir must be declared before it: members are made
    // in that order and destroyed in reverse. The broker is not started here, as some tests first
    // set passwords or start the server without it.
    HistoryServerTest() : broker(dir.filePath(QStringLiteral("broker"))) {
        QDir().mkpath(dir.filePath(QStringLiteral("broker")));
        QDir().mkpath(folder());
    }

    QString folder() const { return dir.filePath(QStringLiteral("rec")); }

    void appendRecords(const QString& name, int first, int end) {
        QFile f(QDir(folder()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::Append));
        std::string bytes;
        for (int i = first; i < end; ++i)
            bytes += recordedLine(i);
        ASSERT_EQ(f.write(bytes.data(), static_cast<qint64>(bytes.size())),
                  static_cast<qint64>(bytes.size()));
    }
    // Publishing from before any file, so every record has a seq.
    void publishFromTheStart() {
        QString error;
        // A default position has seq 0, so the first record of the oldest file gets seq 1.
        ASSERT_TRUE(savePublishPosition(Publisher::positionFile(folder(), station), {}, &error));
    }
    PublisherOptions options(const std::string& user = {}, const std::string& password = {}) {
        // Reads station and the broker's port when called, so a test that changes station has to
        // do so first. The position file is the one publishFromTheStart writes; publisher and
        // server must share it to give the same seqs.
        PublisherOptions o;
        o.broker.url.host = "127.0.0.1";
        o.broker.url.port = broker.port();
        o.broker.url.user = user;
        o.broker.password = password;
        o.station = station;
        o.folder = folder();
        o.positionFile = Publisher::positionFile(folder(), station);
        return o;
    }
    std::unique_ptr<HistoryServer> startServer(HistoryOptions h = {}, PublisherOptions o = {}) {
        if (o.station.empty()) o = options();
        // The callback refers to the fixture, so the server must go first; the tests keep it in a
        // local variable, which ends before the fixture does.
        auto server = std::make_unique<HistoryServer>(
            o, std::move(h), [this](bool serving, const std::string& message) {
                const std::lock_guard<std::mutex> guard(mutex);
                said.push_back(message);
                servingSaid = serving;
            });
        std::string why;
        // EXPECT, as ASSERT cannot leave a function that returns a value; after a failure the
        // server is still handed back.
        EXPECT_TRUE(server->start(&why)) << why;
        EXPECT_TRUE(waitUntil([&] { return server->serving(); }));
        return server;
    }

    QTemporaryDir dir;
    MqttBroker broker;
    std::string station = "lab";
    // Guards said and servingSaid, which the server's callback writes.
    std::mutex mutex;
    std::vector<std::string> said;
    bool servingSaid = false;
};

// The answers carry exactly what the records topic carried: the publisher's messages, seq by
// seq, across files, whichever page size the viewer asks for.
TEST_F(HistoryServerTest, AnswersAreByteForByteWhatTheRecordsTopicCarried) {
    broker.start();
    appendRecords(QStringLiteral("nivrec-20261216-093000.txt"), 0, 1500);
    appendRecords(QStringLiteral("nivrec-20261216-093100.txt"), 1500, 2600);
    publishFromTheStart();
    // Subscribed before the publisher starts, so that it hears the records from the first on.
    MqttSubscriber records(broker.port(), "nivrec/lab/records");
    Publisher publisher(options());
    std::string why;
    ASSERT_TRUE(publisher.start(&why)) << why;
    ASSERT_TRUE(records.wait([](const auto& m) { return m.size() >= 2600; }, Patience));
    publisher.stop(Patience);
    // Keyed by seq, so a message delivered twice counts once and the size check means 2600
    // different seqs.
    std::map<std::int64_t, std::string> published;
    for (const auto& m : records.messages())
        published[seqOf(m.payload)] = m.payload;
    ASSERT_EQ(published.size(), 2600u);

    const auto server = startServer();
    HistoryClient viewer(broker.port());
    // Pages of one record a few dozen times (each a round trip), then larger ones to the end.
    const std::pair<int, std::int64_t> pages[] = {{1, 1450}, {999, 2600}, {5000, 2600}};
    // Each entry is the page size and the last seq. From 1400 to 1450, pages of one take 51 round
    // trips; from 1400 to 2600 are 1201 records, across the file boundary after seq 1500.
    for (const auto& [max, to] : pages) {
        std::vector<std::string> headers;
        const std::vector<std::string> got = viewer.fetch(station, 1400, to, max, &headers);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(to - 1400 + 1)) << "max " << max;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], published.at(1400 + static_cast<std::int64_t>(i)));
        for (const std::string& h : headers)
            EXPECT_LE(QJsonDocument::fromJson(QByteArray::fromStdString(h))
                          .object()
                          .value(QLatin1String("count"))
                          .toInt(),
                      max);
    }
}

// The oldest recording removed while the station runs, just after its last record was
// acknowledged: the answers go on numbering as the publisher did, the removed seqs gone.
TEST_F(HistoryServerTest, TheOldestFileRemovedWhileServingKeepsThePublishersSeqs) {
    broker.start();
    const QString oldest = QStringLiteral("nivrec-20261216-093000.txt");
    appendRecords(oldest, 0, 1500);
    appendRecords(QStringLiteral("nivrec-20261216-093100.txt"), 1500, 2600);
    publishFromTheStart();
    MqttSubscriber records(broker.port(), "nivrec/lab/records");
    Publisher publisher(options());
    std::string why;
    ASSERT_TRUE(publisher.start(&why)) << why;
    const auto server = startServer();
    HistoryClient viewer(broker.port());
    ASSERT_TRUE(viewer.request(station, R"({"from":1,"max":10})")); // counted with it there
    // The publisher must be done with the file before it is removed, or records not yet sent would
    // go with it and the subscriber would never see all 2600.
    ASSERT_TRUE(waitUntil([&] { return publisher.acknowledged() == 2600; }));
    ASSERT_TRUE(QFile::remove(QDir(folder()).filePath(oldest)));

    const std::optional<HistoryAnswer> a = viewer.request(station, R"({"from":1,"max":5000})");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->field("from"), 1501);
    EXPECT_EQ(a->field("newest"), 2600);
    EXPECT_EQ(a->gone(), std::make_pair(std::int64_t{1}, std::int64_t{1500})) << a->header;
    // The broker's acknowledgement to the publisher does not mean that this subscriber has its
    // copy yet, so that is waited for too.
    ASSERT_TRUE(records.wait([](const auto& m) { return m.size() >= 2600; }, Patience));
    std::map<std::int64_t, std::string> published;
    for (const auto& m : records.messages())
        published[seqOf(m.payload)] = m.payload;
    ASSERT_EQ(a->records.size(), 1100u);
    for (std::size_t i = 0; i < a->records.size(); ++i)
        ASSERT_EQ(a->records[i], published.at(1501 + static_cast<std::int64_t>(i)));
}

TEST_F(HistoryServerTest, EchoesTheCorrelationDataAndAnswersAnUnreadableRequestWithAnError) {
    broker.start();
    appendRecords(QStringLiteral("nivrec-20261216-093000.txt"), 0, 10);
    publishFromTheStart();
    const auto server = startServer();
    HistoryClient viewer(broker.port());
    // The length is given because the data begins with a zero byte, which would end a C string at
    // once. The echo has to carry all 16 bytes.
    const std::string correlation("\x00\x01 viewer page 7", 16);
    viewer.send(station, R"({"start":"recording","max":2})", correlation);
    const std::optional<HistoryAnswer> a = viewer.wait(correlation);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->header, R"({"from":1,"count":2,"next":3,"newest":10})");
    const std::optional<HistoryAnswer> e = viewer.request(station, R"({"from":"one"})");
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->isError());
    EXPECT_TRUE(e->records.empty());
}

// The clock is the test's: the first page takes what the bucket holds, the next only what the
// clock's move has put back.
TEST_F(HistoryServerTest, TheRateIsBoundByTheBucket) {
    broker.start();
    appendRecords(QStringLiteral("nivrec-20261216-093000.txt"), 0, 2000);
    publishFromTheStart();
    // Atomic, as the server reads it while the test moves it, and declared before the server so
    // that it outlives it.
    std::atomic<std::int64_t> now{1000};
    HistoryOptions h;
    h.rate = 1000; // holds 250, pages of 50 at least
    h.clockMs = [&now] { return now.load(); };
    const auto server = startServer(h);
    HistoryClient viewer(broker.port());
    // No max means 1000, yet the page is cut to the 250 in the full bucket, which leaves it empty.
    const std::optional<HistoryAnswer> first = viewer.request(station, R"({"from":1})");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->records.size(), 250u);
    // Sent without waiting, since no answer can come while the clock stands still. Moving it by
    // 100 ms in one step puts back 100 at 1000 a second, above the least page of 50, so the page
    // has 100 records whether the server reads the request before or after the move.
    const std::string next = viewer.send(station, R"({"from":251})");
    now += 100;
    const std::optional<HistoryAnswer> second = viewer.wait(next);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->field("from"), 251);
    EXPECT_EQ(second->records.size(), 100u);
}

TEST_F(HistoryServerTest, AViewerGoneBeforeItsAnswerDoesNotHurtTheNext) {
    broker.start();
    appendRecords(QStringLiteral("nivrec-20261216-093000.txt"), 0, 20000);
    publishFromTheStart();
    const auto server = startServer();
    {
        HistoryClient leaving(broker.port());
        for (int i = 0; i < 8; ++i)
            leaving.send(station, R"({"from":1,"max":5000})");
        // Without this the disconnect could overtake requests still on their way out, and the
        // server would have fewer than eight to answer.
        ASSERT_TRUE(leaving.allSent());
        leaving.disconnect();
    }
    HistoryClient viewer(broker.port());
    // From 19001 to the newest, 20000, is 1000 records, perhaps in several pages, so the count at
    // the end is at least nine: the leaver's eight and one or more of these.
    const std::vector<std::string> got = viewer.fetch(station, 19001);
    ASSERT_EQ(got.size(), 1000u);
    EXPECT_EQ(seqOf(got.front()), 19001);
    EXPECT_EQ(seqOf(got.back()), 20000);
    // The leaver's requests were answered too, into the void.
    EXPECT_TRUE(waitUntil([&] { return server->answered() >= 9; })) << server->answered();
}

TEST_F(HistoryServerTest, ReconnectsByItselfWhenTheBrokerComesBack) {
    appendRecords(QStringLiteral("nivrec-20261216-093000.txt"), 0, 10);
    publishFromTheStart();
    // startServer is not used, as it waits for serving and the broker is not up yet. start has to
    // succeed all the same, and the port taken here must still be the broker's after each later
    // start.
    auto server = std::make_unique<HistoryServer>(options(), HistoryOptions{});
    std::string why;
    ASSERT_TRUE(server->start(&why)) << why;
    broker.start();
    ASSERT_TRUE(waitUntil([&] { return server->serving(); }));
    broker.stop();
    // The loss must be seen before the broker returns; otherwise the next wait could pass on the
    // old connection's state.
    ASSERT_TRUE(waitUntil([&] { return !server->serving(); }));
    broker.start();
    ASSERT_TRUE(waitUntil([&] { return server->serving(); }));
    HistoryClient viewer(broker.port());
    const std::optional<HistoryAnswer> a = viewer.request(station, R"({"from":1})");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->records.size(), 10u);
}

// Stopped while its client still waits for the broker: nothing listening on the port, or a
// broker that takes the connection and says nothing. Each stop ends the server's threads
// without cancelling one (ThreadSanitizer aborts on a cancelled network thread).
TEST_F(HistoryServerTest, StopsWhileConnectingWithoutCancellingAThread) {
    appendRecords(QStringLiteral("nivrec-20261216-093000.txt"), 0, 10);
    publishFromTheStart();
    for (const bool frozen : {false, true}) {
        if (frozen) {
            broker.start();
            broker.freeze();
        }
        for (int round = 0; round < 6; ++round) {
            // No lock here: the list is read only after stop has returned, when the server's
            // threads have ended. It is declared before the server, whose callback refers to it.
            std::vector<std::string> heard;
            HistoryServer server(options(), HistoryOptions{},
                                 [&heard](bool, const std::string& m) { heard.push_back(m); });
            std::string why;
            ASSERT_TRUE(server.start(&why)) << why;
            // Even rounds stop right after start, odd ones 20 ms later, so each moment is tried
            // three times per pass.
            if (round % 2 == 1) QThread::msleep(20); // its attempt under way
            server.stop();
            EXPECT_FALSE(server.serving());
            ASSERT_FALSE(heard.empty());
            EXPECT_EQ(heard.back(), "stopped") << (frozen ? "frozen" : "nothing listening");
        }
    }
    broker.thaw();
}

// The lab's access list: the station answers a viewer on the viewer's reply topic, and the
// viewer cannot pass for the station on its records topic.
TEST_F(HistoryServerTest, UnderTheLabAccessListStationsAnswerAndViewersCannotPublishRecords) {
    // Set first, since the position file and the options are made from it.
    station = "lab1-ttyUSB0";
    broker.requirePasswords({{QStringLiteral("lab1-ttyUSB0"), QStringLiteral("s3cret")},
                             {QStringLiteral("viewer"), QStringLiteral("look")}});
    broker.useAcl(QString::fromLatin1(LabAcl));
    broker.start();
    appendRecords(QStringLiteral("nivrec-20261216-093000.txt"), 0, 30);
    publishFromTheStart();
    const auto server = startServer({}, options("lab1-ttyUSB0", "s3cret"));
    HistoryClient viewer(broker.port(), "viewer", "look");
    const std::optional<HistoryAnswer> a = viewer.request(station, R"({"from":1})");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->records.size(), 30u);

    MqttSubscriber records(broker.port(), "nivrec/lab1-ttyUSB0/records", {}, "viewer", "look");
    // In MQTT 5 a reason code of 0x80 or above is a refusal. The subscriber is already listening,
    // so a record that came through would reach it first and fail the comparison at the end.
    EXPECT_GE(viewer.publish("nivrec/lab1-ttyUSB0/records", R"({"seq":1})"), 0x80);
    // The station's own record comes through, and nothing before it.
    Publisher publisher(options("lab1-ttyUSB0", "s3cret"));
    std::string why;
    ASSERT_TRUE(publisher.start(&why)) << why;
    ASSERT_TRUE(records.wait([](const auto& m) { return m.size() >= 30; }, Patience));
    publisher.stop(Patience);
    const auto got = records.messages();
    EXPECT_EQ(got.front().payload, a->records.front());
}

} // namespace
