// A publishing window's station answers history requests from the folder it publishes, and
// follows it when publishing moves to another folder.

#include "capture/Publishing.h"
#include "publish/PublishPosition.h"
#include "publish/Publisher.h"

#include "recording/RecordTime.h"

#include "HistoryClient.h"
#include "MqttBroker.h"
#include "Spin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::HistoryAnswer;
using testsupport::HistoryClient;
using testsupport::MqttBroker;
using testsupport::waitFor;

// 2026-12-16T09:30:00.000Z
constexpr qint64 T0 = 1797413400000;

class PublishingHistory : public testing::Test {
  protected:
    // The broker is given its folder's path in the initializer, but the folder itself is made only
    // here and so has to come before start. The URL is put together after start, with the port the
    // broker then reports.
    PublishingHistory() : broker(dir.filePath(QStringLiteral("broker"))) {
        QDir().mkpath(dir.filePath(QStringLiteral("broker")));
        broker.start();
        settings.enabled = true;
        settings.url = QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port());
        settings.station = QStringLiteral("bench");
    }
    // count records in a new recording of folder, published from before it.
    QString recordingWith(const QString& name, int count) {
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder);
        // The file closes when f goes out of scope on return, so the records are written out
        // before publishing.start gets the folder.
        QFile f(QDir(folder).filePath(QStringLiteral("nivrec-20261216-093000.txt")));
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < count; ++i)
            f.write(QByteArray::fromStdString(recordTimeText(T0 + i) + "\t06/10/31/07, " +
                                              std::to_string(i) + "\r\n"));
        QString error;
        // An empty position saved beforehand makes publishing begin ahead of the first record. The
        // station in the file's name has to be the one in settings.
        EXPECT_TRUE(savePublishPosition(Publisher::positionFile(folder, "bench"), {}, &error));
        return folder;
    }
    bool serving() {
        // The topic follows these words, so only the start is compared. The wait ends as soon as
        // the text appears and gives up after 20 seconds.
        return waitFor(
            [&] {
                return publishing.historyText().startsWith(QStringLiteral("history: answering"));
            },
            20000);
    }

    // The order of these members matters: the broker's path comes from dir, and destruction in
    // reverse ends publishing first, then the broker, then the folder.
    QTemporaryDir dir;
    MqttBroker broker;
    PublishSettings settings;
    Publishing publishing;
};

TEST_F(PublishingHistory, AnswersFromTheFolderItPublishesAndStopsWithIt) {
    ASSERT_TRUE(publishing.start(settings, QStringLiteral("ttyUSB0"),
                                 recordingWith(QStringLiteral("a"), 40)));
    ASSERT_TRUE(serving()) << publishing.historyText().toStdString();
    EXPECT_EQ(publishing.historyText(),
              QStringLiteral("history: answering requests on nivrec/bench/history"));
    HistoryClient viewer(broker.port());
    std::optional<HistoryAnswer> a = viewer.request("bench", R"({"from":1})");
    // ASSERT, as the answer is dereferenced next and is empty if none came.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->records.size(), 40u);

    publishing.stop(5000);
    EXPECT_TRUE(publishing.historyText().isEmpty());
    // The same Publishing is started again after its stop, now with history off, so an empty text
    // means that publishing runs without answering.
    settings.history = false;
    ASSERT_TRUE(publishing.start(settings, QStringLiteral("ttyUSB0"),
                                 recordingWith(QStringLiteral("b"), 5)));
    // That something does not happen cannot be waited for, so an answerer started by mistake gets
    // 200 ms to show itself.
    testsupport::spin(200);
    EXPECT_TRUE(publishing.historyText().isEmpty());
    publishing.stop(5000);
}

TEST_F(PublishingHistory, FollowsPublishingToAnotherFolder) {
    ASSERT_TRUE(publishing.start(settings, QStringLiteral("ttyUSB0"),
                                 recordingWith(QStringLiteral("a"), 40)));
    ASSERT_TRUE(serving());
    // Started again with no stop between, under the same station: only the folder changes.
    ASSERT_TRUE(publishing.start(settings, QStringLiteral("ttyUSB0"),
                                 recordingWith(QStringLiteral("b"), 7)));
    ASSERT_TRUE(serving());
    HistoryClient viewer(broker.port());
    const std::optional<HistoryAnswer> a = viewer.request("bench", R"({"from":1})");
    ASSERT_TRUE(a);
    // The two folders hold different counts, so 7 proves that the answer comes from the new one
    // alone; the old one would give 40.
    EXPECT_EQ(a->field("newest"), 7);
    EXPECT_EQ(a->records.size(), 7u);
    publishing.stop(5000);
}

} // namespace
