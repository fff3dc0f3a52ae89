// The one MQTT connection class against a real mosquitto: connections as epochs, reconnecting by
// itself, and stops that end in bounded time whatever the broker does; the worker thread under
// it, let go when its body hangs on a FIFO as on a disk that stopped answering.

#include "wire/MqttConnection.h"
#include "wire/WorkerThread.h"

#include "MqttBroker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::MqttBroker;
using Clock = std::chrono::steady_clock;

constexpr int Patience = 20000;

bool waitUntil(const std::function<bool()>& done, int timeoutMs = Patience) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (done()) return true;
        QThread::msleep(10);
    }
    return done();
}

// What a connection's handlers were told, in order.
struct Heard {
    std::mutex mutex;
    std::vector<std::string> events; // "up 1", "down 1: why", "sub 1", "ack 1", "msg topic payload"
    int calls = 0;

    void add(std::string e) {
        const std::lock_guard<std::mutex> guard(mutex);
        events.push_back(std::move(e));
        ++calls;
    }
    bool has(const std::string& prefix) {
        const std::lock_guard<std::mutex> guard(mutex);
        for (const std::string& e : events)
            if (e.rfind(prefix, 0) == 0) return true;
        return false;
    }
    int count() {
        const std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }
};

MqttConnection::Handlers handlersFor(Heard& heard) {
    MqttConnection::Handlers h;
    h.connected = [&heard](std::uint64_t e) { heard.add("up " + std::to_string(e)); };
    h.disconnected = [&heard](std::uint64_t e, const std::string& why) {
        heard.add("down " + std::to_string(e) + ": " + why);
    };
    h.subscribed = [&heard](std::uint64_t e, bool granted, const std::string&) {
        heard.add((granted ? "sub " : "refused ") + std::to_string(e));
    };
    h.acknowledged = [&heard](std::uint64_t e, int) { heard.add("ack " + std::to_string(e)); };
    h.message = [&heard](const MqttConnection::Message& m) {
        heard.add("msg " + std::string(m.topic) + " " + std::string(m.payload) + " " +
                  std::string(m.responseTopic) + " " + std::string(m.correlation));
    };
    return h;
}

MqttConnection::Options optionsFor(int port, const std::string& id) {
    MqttConnection::Options o;
    o.broker.url.host = "127.0.0.1";
    o.broker.url.port = port;
    o.clientId = id;
    return o;
}

class MqttConnectionTest : public testing::Test {
  protected:
    QTemporaryDir dir;
    MqttBroker broker{dir.path()};
};

TEST_F(MqttConnectionTest, ReconnectsAsANewEpochAndSubscribesAgain) {
    broker.start();
    Heard heard;
    MqttConnection::Options o = optionsFor(broker.port(), "reader");
    o.subscriptions = {{"t/#", 1}};
    MqttConnection reader(o, handlersFor(heard));
    std::string why;
    ASSERT_TRUE(reader.start(&why)) << why;
    ASSERT_TRUE(waitUntil([&] { return heard.has("sub 1"); }));

    broker.stop();
    ASSERT_TRUE(waitUntil([&] { return heard.has("down 1: connection lost"); }));
    EXPECT_FALSE(reader.publish(1, "t/x", "late", 1, false)); // the ended epoch takes nothing
    broker.start();
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard<std::mutex> guard(heard.mutex);
        return !heard.events.empty() && heard.events.back().rfind("sub ", 0) == 0 &&
               heard.events.back() != "sub 1";
    }));

    Heard writerHeard;
    MqttConnection writer(optionsFor(broker.port(), "writer"), handlersFor(writerHeard));
    ASSERT_TRUE(writer.start(&why)) << why;
    ASSERT_TRUE(waitUntil([&] { return writerHeard.has("up 1"); }));
    MqttConnection::Properties p;
    p.responseTopic = "nivrec-reply/anonymous/reader";
    const std::string correlation("\0c", 2); // the view must outlive the publish
    p.correlation = correlation;
    int mid = 0;
    ASSERT_TRUE(writer.publish(MqttConnection::AnyEpoch, "t/x", "hello", 1, false, &mid, &p));
    EXPECT_TRUE(waitUntil([&] { return writerHeard.has("ack 1"); }));
    EXPECT_TRUE(waitUntil([&] {
        return heard.has("msg t/x hello nivrec-reply/anonymous/reader " + std::string("\0c", 2));
    }));
}

struct StopCase {
    const char* name;
    bool brokerUp;
    bool connectFirst;
    bool freeze;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class BoundedStop : public MqttConnectionTest, public testing::WithParamInterface<StopCase> {};

// Whatever the broker does, stop() returns within its bound, and no handler runs after it.
TEST_P(BoundedStop, EndsWithinItsBoundAndSaysNothingAfter) {
    const StopCase& c = GetParam();
    if (c.brokerUp) broker.start();
    for (int round = 0; round < 3; ++round) {
        Heard heard;
        MqttConnection connection(optionsFor(broker.port(), "stopping"), handlersFor(heard));
        std::string why;
        ASSERT_TRUE(connection.start(&why)) << why;
        if (c.connectFirst) {
            ASSERT_TRUE(waitUntil([&] { return heard.has("up "); }));
        }
        if (c.freeze) broker.freeze();
        QThread::msleep(static_cast<unsigned long>(20 * round)); // an attempt under way, or not
        const Clock::time_point before = Clock::now();
        connection.stop();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count();
        EXPECT_LE(took, WorkerThread::StopBoundMs) << "round " << round;
        const int calls = heard.count();
        QThread::msleep(300);
        EXPECT_EQ(heard.count(), calls) << "round " << round;
        if (c.freeze) broker.thaw();
    }
}

INSTANTIATE_TEST_SUITE_P(, BoundedStop,
                         testing::Values(StopCase{"NothingListening", false, false, false},
                                         StopCase{"BrokerSaysNothing", true, false, true},
                                         StopCase{"Connected", true, true, false},
                                         StopCase{"ConnectedThenTheBrokerHangs", true, true, true}),
                         [](const testing::TestParamInfo<StopCase>& p) {
                             return std::string(p.param.name);
                         });

// A body that hangs for good (a FIFO opened to read with no writer, as a disk that stopped
// answering) is let go within the bound, shows as stalled, and ends once it can.
TEST(WorkerThread, AHangingBodyIsLetGoAndSeenAsStalled) {
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("disk")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
    std::atomic<bool> opened{false};
    auto worker = std::make_unique<WorkerThread>();
    worker->start("stuck reader", [fifo, &opened](Heartbeat& heartbeat) {
        heartbeat.beat();
        const int fd = ::open(fifo.constData(), O_RDONLY);
        opened = fd >= 0;
        if (fd >= 0) ::close(fd);
    });
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<StalledWorker> s = stalledWorkers(steadyMs(), 200);
        return s.size() == 1 && s.front().name == "stuck reader";
    }));
    const Clock::time_point before = Clock::now();
    EXPECT_FALSE(worker->join(300));
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(WorkerThread::StopBoundMs));
    EXPECT_EQ(WorkerThread::abandonedRunning(), 1);
    worker.reset(); // nothing left to wait for

    const int writer = ::open(fifo.constData(), O_WRONLY); // the disk answers again
    ASSERT_GE(writer, 0);
    EXPECT_TRUE(waitUntil([] { return WorkerThread::abandonedRunning() == 0; }));
    ::close(writer);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(stalledWorkers(steadyMs(), 0).empty());
}

} // namespace
