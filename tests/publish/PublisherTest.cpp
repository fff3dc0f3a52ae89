// The publisher as its users drive it: a real mosquitto broker and subscriber, recordings
// written line by line as the recorder writes them, a real position file.

#include "publish/Publisher.h"

#include "recording/RecordTime.h"

#include "MqttBroker.h"
#include "QtPrint.h"
#include "RecordedLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::MqttBroker;
using testsupport::MqttSubscriber;
using Messages = std::vector<MqttSubscriber::Message>;
using State = Publisher::State;

constexpr int Patience = 20000; // ms: how long a wait may take before the test fails

using publishtest::fullLine;
using publishtest::recordedLine;
using publishtest::T0;

// Looks every 20 ms and once more after the last sleep, so a timeout of 0 still checks once. Only
// the sleeps are counted: the default of 20000 allows 1000 of them, and time spent inside done()
// comes on top.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = Patience) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (done()) return true;
        QThread::msleep(20);
    }
    return done();
}

// Keeps the order of arrival and any repeats, so comparing with an exact list also finds records
// sent twice or out of order. A payload without a numeric seq counts as 0, which no expected list
// here holds.
std::vector<int> seqsIn(const Messages& messages) {
    std::vector<int> seqs;
    for (const auto& m : messages)
        if (m.topic == "nivrec/lab/records")
            seqs.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(m.payload))
                               .object()[QStringLiteral("seq")]
                               .toInt());
    return seqs;
}

std::vector<std::string> statusesIn(const Messages& messages) {
    std::vector<std::string> statuses;
    for (const auto& m : messages)
        if (m.topic == "nivrec/lab/status") statuses.push_back(m.payload);
    return statuses;
}

// The seqs of the first records of a recording: oneTo(3) is 1, 2, 3, and oneTo(0) is empty.
std::vector<int> oneTo(int last) {
    std::vector<int> seqs;
    for (int seq = 1; seq <= last; ++seq)
        seqs.push_back(seq);
    return seqs;
}

class PublisherTest : public testing::Test {
  protected:
    struct Status {
        State state;
        std::string message;
    };

    // The folder has to exist before a test puts a recording or a position file in it.
    PublisherTest() { QDir().mkpath(folder()); }

    QString folder() const { return dir.filePath(QStringLiteral("rec")); }
    QString recording() const {
        return QDir(folder()).filePath(QStringLiteral("nivrec-20261216-093000.txt"));
    }
    QString positionFile() const { return Publisher::positionFile(folder(), "lab"); }

    // The callback keeps a pointer to this fixture, so the publisher must not outlive it; the
    // tests hold it in a local variable. The callback may run on another thread than the test,
    // hence the lock around statuses. A failed start is an EXPECT, since ASSERT cannot be used in
    // a function that returns a value.
    std::unique_ptr<Publisher> startPublisher() {
        PublisherOptions o;
        o.broker.url.host = "127.0.0.1";
        o.broker.url.port = broker.port();
        o.station = "lab";
        o.folder = folder();
        o.positionFile = positionFile();
        auto publisher =
            std::make_unique<Publisher>(o, [this](State state, const std::string& message) {
                const std::lock_guard<std::mutex> guard(mutex);
                statuses.push_back({state, message});
            });
        std::string why;
        EXPECT_TRUE(publisher->start(&why)) << why;
        return publisher;
    }
    // Publishing goes on after record count - 1 of recording().
    void startAfter(int count) {
        // Records count from 0 and seqs from 1: startAfter(5) puts the offset behind records 0 to
        // 4 and the seq at 5, so the next one published is record 5 with seq 6. The offset is
        // right only while each line before it is as long as recordedLine(0).
        PublishPosition position;
        position.file = QFileInfo(recording()).fileName();
        position.fileKey = T0;
        position.offset = static_cast<std::int64_t>(count * recordedLine(0).size());
        position.seq = static_cast<std::uint64_t>(count);
        QString error;
        ASSERT_TRUE(savePublishPosition(positionFile(), position, &error)) << error.toStdString();
    }
    // Writes records first to end - 1, so (0, 10) gives ten. The file is created if it is not
    // there, and closing it on return hands over whatever is still buffered.
    void appendRecords(int first, int end) {
        QFile f(recording());
        ASSERT_TRUE(f.open(QIODevice::Append));
        for (int i = first; i < end; ++i)
            ASSERT_EQ(f.write(QByteArray::fromStdString(recordedLine(i))),
                      static_cast<qint64>(recordedLine(i).size()));
    }

    // Returns a copy, so callers can go through it without holding the lock while the callback
    // adds more.
    std::vector<Status> seen() const {
        const std::lock_guard<std::mutex> guard(mutex);
        return statuses;
    }
    // Looks at the newest status only: a state that came and went between two polls is not
    // noticed. Tests that need the whole history read seen().
    bool lastSeenIs(State state) {
        return waitUntil([&] {
            const std::vector<Status> s = seen();
            return !s.empty() && s.back().state == state;
        });
    }
    // The statuses that said message.
    std::vector<Status> saying(const std::string& message) const {
        std::vector<Status> found;
        for (const Status& s : seen())
            if (s.message == message) found.push_back(s);
        return found;
    }

    // The folder comes first because the broker is given its path, and so it is also removed after
    // the broker object is gone.
    QTemporaryDir dir;
    MqttBroker broker{dir.path()};
    // Mutable so that the const seen() can lock it.
    mutable std::mutex mutex;
    std::vector<Status> statuses;
};

TEST_F(PublisherTest, AnswersWhileOpeningARecordingHangs) {
    // A FIFO stands in for a recording on a disk that stopped answering: opening it to read
    // waits for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(recording()).constData(), 0644), 0);
    // The position names the FIFO as the file to go on with, which leads the publisher to open it.
    startAfter(0);
    broker.start();
    std::unique_ptr<Publisher> publisher = startPublisher();
    const bool connected = lastSeenIs(State::Connected); // and then it opens the recording
    // Asked on a thread of its own, so that a call that blocks shows as a timeout and does not
    // hang the test here.
    auto answer = std::async(std::launch::async, [&] {
        return std::make_pair(publisher->state(), publisher->acknowledged());
    });
    // Both results are only kept for now and checked after the FIFO has a writer. Leaving the test
    // at this point would destroy the future, which waits for its thread, and the publisher while
    // its open may still be blocked.
    const bool answered =
        answer.wait_for(std::chrono::milliseconds(Patience)) == std::future_status::ready;
    // The disk answers again: with a writer there, opening goes on (and the FIFO reads as
    // "Illegal seek").
    int writer = -1;
    ASSERT_TRUE(waitUntil([&] {
        // With O_NONBLOCK, opening a FIFO for writing fails while nobody has it open for reading,
        // so a descriptor here shows that the publisher is in its open. Without the flag this call
        // would itself wait.
        writer = ::open(QFile::encodeName(recording()).constData(), O_WRONLY | O_NONBLOCK);
        return writer >= 0; // only while the publisher is opening it
    }));
    EXPECT_TRUE(connected);
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer.get(), std::make_pair(State::Connected, std::uint64_t{0}));
    // The publisher goes before the writer is closed: as long as a writer is there, opening the
    // FIFO again cannot block its end.
    publisher.reset();
    ::close(writer);
}

TEST_F(PublisherTest, TheLastStatusFollowsTheBrokerThroughRestarts) {
    broker.start();
    const std::unique_ptr<Publisher> publisher = startPublisher();
    constexpr int Restarts = 3;
    for (int round = 0; round < Restarts; ++round) {
        // Each step waits for the status of the one before. Stopping or starting the broker sooner
        // could let a change pass unseen, and the list at the end would not match.
        ASSERT_TRUE(lastSeenIs(State::Connected)) << "round " << round;
        EXPECT_EQ(publisher->state(), State::Connected);
        broker.stop();
        ASSERT_TRUE(lastSeenIs(State::Disconnected)) << "round " << round;
        EXPECT_EQ(publisher->state(), State::Disconnected);
        broker.start();
    }
    ASSERT_TRUE(lastSeenIs(State::Connected));
    EXPECT_EQ(publisher->state(), State::Connected);

    // Each change once, in the order the broker went: never a connection told of after the
    // loss that ended it.
    std::vector<State> changes;
    // Neighbouring statuses with the same state count as one change, so several messages within
    // one state do no harm.
    for (const Status& s : seen())
        if (changes.empty() || changes.back() != s.state) changes.push_back(s.state);
    // For three restarts that is Connecting, three pairs of Connected and Disconnected, and a last
    // Connected: eight entries.
    std::vector<State> want{State::Connecting};
    for (int round = 0; round < Restarts; ++round)
        want.insert(want.end(), {State::Connected, State::Disconnected});
    want.push_back(State::Connected);
    EXPECT_EQ(changes, want);
}

// One way to make a recording unreadable and to undo it. The reason is the system's own text and
// must match the end of the reported message exactly. Both functions return whether they worked,
// so a setup that failed ends the test at once; aside is a free path where the recording can be
// kept meanwhile.
struct ReadFailure {
    const char* name;
    const char* reason;
    bool rootReadsIt; // the cause does not stop root
    std::function<bool(const QString& file, const QString& aside)> breakFile;
    std::function<bool(const QString& file, const QString& aside)> repairFile;
};

void PrintTo(const ReadFailure& c, std::ostream* os) {
    *os << c.name;
}

class PublisherReadFailure : public PublisherTest,
                             public testing::WithParamInterface<ReadFailure> {};

TEST_P(PublisherReadFailure, IsReportedOnceAndPublishingGoesOnWhenTheFileIsBack) {
    const ReadFailure& c = GetParam();
    if (c.rootReadsIt && ::geteuid() == 0) GTEST_SKIP() << "root reads the file all the same";
    appendRecords(0, 10);
    // Of the ten records five are left to publish, seqs 6 to 10.
    startAfter(5);
    const QString aside = dir.filePath(QStringLiteral("aside"));
    // Broken before the publisher starts, so it has not read the file beforehand.
    ASSERT_TRUE(c.breakFile(recording(), aside));
    broker.start();
    // Subscribed before the publisher exists, so that the first records are not missed.
    MqttSubscriber subscriber(broker.port(), "nivrec/lab/records");
    const std::unique_ptr<Publisher> publisher = startPublisher();

    const std::string failure = "cannot read " + recording().toStdString() + ": " + c.reason;
    ASSERT_TRUE(waitUntil([&] { return !saying(failure).empty(); }));
    // Gives repeated attempts the time to report the failure again, which the count of 1 below
    // would then show.
    QThread::msleep(500); // it tries again meanwhile, many times
    ASSERT_TRUE(c.repairFile(recording(), aside));
    const std::string again = "reading " + recording().toStdString() + " again";
    ASSERT_TRUE(waitUntil([&] { return !saying(again).empty(); }));
    ASSERT_TRUE(subscriber.wait([](const Messages& m) { return seqsIn(m).size() >= 5; }, Patience));
    EXPECT_EQ(seqsIn(subscriber.messages()), (std::vector<int>{6, 7, 8, 9, 10}));

    ASSERT_EQ(saying(failure).size(), 1u);
    ASSERT_EQ(saying(again).size(), 1u);
    EXPECT_EQ(saying(failure).front().state, State::Connected); // the connection is not the matter
    EXPECT_EQ(saying(again).front().state, State::Connected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PublisherReadFailure,
    testing::Values(ReadFailure{"Unreadable", "Permission denied", true,
                                [](const QString& file, const QString&) {
                                    // No permissions at all, so even the owner cannot read it.
                                    return QFile::setPermissions(file, {});
                                },
                                [](const QString& file, const QString&) {
                                    return QFile::setPermissions(file, QFile::ReadOwner |
                                                                           QFile::WriteOwner);
                                }},
                    ReadFailure{"ReplacedByAFolder", "Is a directory", false,
                                [](const QString& file, const QString& aside) {
                                    // Renaming keeps the recording's contents for the repair,
                                    // while its path now leads to a folder.
                                    return QFile::rename(file, aside) && QDir().mkdir(file);
                                },
                                [](const QString& file, const QString& aside) {
                                    // The folder has to go first: QFile::rename does not replace
                                    // something that already has the name.
                                    return QDir().rmdir(file) && QFile::rename(aside, file);
                                }}),
    [](const testing::TestParamInfo<ReadFailure>& p) { return std::string(p.param.name); });

TEST_F(PublisherTest, StopAsyncReturnsAtOnceAndTheFeederFinishesTheStop) {
    broker.start();
    // The wildcard takes in the status topic as well as the records, so one subscriber sees both.
    MqttSubscriber subscriber(broker.port(), "nivrec/lab/#");
    std::unique_ptr<Publisher> publisher = startPublisher();
    ASSERT_TRUE(lastSeenIs(State::Connected));
    broker.freeze(); // the records below wait for their acknowledgements
    appendRecords(0, 20);
    // All 20 must be on their way before the stop, so that it has acknowledgements to wait for.
    ASSERT_TRUE(waitUntil([&] { return publisher->sent() >= 20; }));

    // Atomic because the callback sets them on another thread.
    std::atomic<int> calls{0};
    std::atomic<bool> allAcknowledged{false};
    publisher->stopAsync(Patience, [&](bool all) {
        // Set before calls is raised: whoever sees calls above 0 then reads the final result.
        allAcknowledged = all;
        ++calls;
    });
    EXPECT_EQ(calls, 0); // back while the stop still waits for the broker
    broker.thaw();
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    EXPECT_TRUE(allAcknowledged);
    EXPECT_EQ(publisher->acknowledged(), 20u);
    QString error;
    // Read straight after the callback, so the position must have been saved by the time the
    // callback runs.
    const std::optional<PublishPosition> saved = loadPublishPosition(positionFile(), &error);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(saved->seq, 20u);
    ASSERT_TRUE(
        subscriber.wait([](const Messages& m) { return statusesIn(m).size() >= 2; }, Patience));
    EXPECT_EQ(statusesIn(subscriber.messages()), (std::vector<std::string>{"online", "offline"}));
    EXPECT_EQ(seqsIn(subscriber.messages()), oneTo(20));
    publisher.reset(); // its feeder has ended
    // Destroying a publisher that has already stopped must not report the stop a second time.
    EXPECT_EQ(calls, 1);
}

} // namespace
