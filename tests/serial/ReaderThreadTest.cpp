#include "serial/SerialLink.h"

#include "Frames.h"
#include "Pty.h"
#include "QtPrint.h"
#include "Spin.h"
#include "serial/ReadCadence.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;
using testframes::frameOf;
using testframes::payloadOf;

namespace {

// Reader threads running in this process (Qt names a thread after its class); other
// threads of Qt or the sanitizer may come and go meanwhile.
int readerThreads() {
    int count = 0;
    const QDir tasks("/proc/self/task");
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "LineReader") ++count;
    }
    return count;
}

QByteArray records(unsigned first, unsigned count) {
    QByteArray bytes;
    for (unsigned n = first; n < first + count; ++n)
        bytes += QByteArray::fromStdString(frameOf(payloadOf(n)));
    return bytes;
}

// Takes every byte the link hands over, in order.
struct Taker {
    QByteArray received;
    int notices = 0;
    std::chrono::steady_clock::time_point lastNotice;
    void attach(SerialLink& link) {
        QObject::connect(&link, &SerialLink::bytesArrived, &link, [this, &link](int count) {
            EXPECT_GT(count, 0);
            ++notices;
            lastNotice = std::chrono::steady_clock::now();
            char buf[256];
            int n;
            while ((n = link.read(buf, sizeof buf)) > 0)
                received.append(buf, n);
        });
    }
};

// A line open on a pseudo-terminal, whatever it hands over taken.
struct OpenLine {
    Pty pty;
    SerialLink link;
    Taker taker;
    OpenLine() {
        taker.attach(link);
        link.setPort(pty.path());
        link.open();
    }
};

// Writes bytes into the line at the pace of a 115200-baud line (10 bits a byte), catching up
// after any delay of its own, so the amount written depends on the time alone.
class PacedSender {
  public:
    PacedSender(Pty& pty, QByteArray bytes, bool hangUp = false)
        : m_thread([this, &pty, bytes = std::move(bytes), hangUp] {
              const auto begun = std::chrono::steady_clock::now();
              for (qsizetype at = 0; at < bytes.size();) {
                  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - begun)
                                      .count();
                  const qsizetype due = std::min<qsizetype>(bytes.size(), us * 11520 / 1000000);
                  if (due > at) {
                      pty.write(bytes.mid(at, due - at));
                      at = due;
                      m_written = at;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
              if (hangUp) pty.closeMaster();
          }) {}
    ~PacedSender() { m_thread.join(); }
    qsizetype written() const { return m_written; }

  private:
    std::atomic<qsizetype> m_written{0};
    std::thread m_thread;
};

TEST(ReaderThread, ABusyGuiThreadLosesNothingAndTheLineIsReadMeanwhile) {
    OpenLine line;
    auto& [pty, link, taker] = line;
    const QByteArray sent = records(1, 1260); // 3.5 s of the line
    {
        PacedSender sender(pty, sent);
        spin(500);
        const qsizetype before = sender.written();
        // The GUI thread is busy for 2 s: it runs no events and only watches the hand-over
        // queue, which nothing takes from meanwhile.
        int reads = 0;
        int queued = link.inputCount();
        const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < busyUntil) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const int now = link.inputCount();
            if (now > queued) ++reads;
            queued = now;
        }
        const qsizetype during = sender.written() - before;
        ASSERT_GE(during, 16384);
        // Unread, these would sit in the kernel; the reader has moved most of them already,
        // in reads spread over the stall (one per 44 ms makes about 45), not in one at its end.
        EXPECT_GE(queued, during / 2);
        EXPECT_GE(reads, 10);
    }
    ASSERT_TRUE(waitFor([&] { return taker.received.size() >= sent.size(); }, 10000));
    EXPECT_EQ(taker.received, sent); // every record, in order
}

TEST(ReaderThread, CloseWhileTheReaderWaitsEndsItsThread) {
    Pty pty;
    SerialLink link;
    for (int round = 0; round < 3; ++round) {
        link.setPort(pty.path());
        link.open();
        ASSERT_TRUE(link.isOpen());
        EXPECT_EQ(readerThreads(), 1);
        spin(20);
        link.close();
        EXPECT_FALSE(link.isOpen());
        EXPECT_TRUE(waitFor([&] { return readerThreads() == 0; }, 2000)) << readerThreads();
    }
}

TEST(ReaderThread, NoByteIsDeliveredAfterClose) {
    Pty pty;
    SerialLink link;
    int notices = 0;
    QObject::connect(&link, &SerialLink::bytesArrived, &link, [&] { ++notices; });
    link.setPort(pty.path());
    link.open();
    pty.write(records(1, 3));
    // The GUI thread does not run its loop: the batch waits in the queue, its notice pending.
    for (int waited = 0; link.inputCount() < 96 && waited < 5000; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(link.inputCount(), 96);
    link.close();
    EXPECT_EQ(link.inputCount(), 0);
    char buf[64];
    EXPECT_EQ(link.read(buf, sizeof buf), 0);
    pty.write(records(4, 3));
    spin(150);
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(link.inputCount(), 0);

    link.open(); // the line is read again, from what arrives after the clear
    link.clearBuffer(true, true);
    Taker taker;
    taker.attach(link);
    pty.write(records(7, 2));
    ASSERT_TRUE(waitFor([&] { return taker.received.size() >= 64; }));
    EXPECT_EQ(taker.received, records(7, 2));
}

TEST(ReaderThread, ALineLostWhileReadingClosesAndOpensAgain) {
    Taker taker;
    std::vector<std::string> events;
    SerialLink link;
    taker.attach(link);
    QObject::connect(&link, &SerialLink::aboutToClose, &link, [&] {
        events.push_back(link.isOpen() ? "about-to-close(open)" : "about-to-close(closed)");
    });
    QObject::connect(&link, &SerialLink::lineLost, &link, [&] { events.push_back("line-lost"); });
    const QByteArray sent = records(1, 200);
    {
        Pty pty;
        link.setPort(pty.path());
        link.open();
        {
            PacedSender sender(pty, sent, true);
            ASSERT_TRUE(waitFor([&] { return !link.isOpen(); }, 10000));
        }
        spin(50);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"about-to-close(open)", "line-lost"}));
    EXPECT_EQ(taker.received, sent.left(taker.received.size())); // what came, in order
    EXPECT_TRUE(waitFor([&] { return readerThreads() == 0; }, 2000)) << readerThreads();

    Pty second;
    taker.received.clear();
    link.setPort(second.path());
    link.open();
    second.write(records(1, 2));
    ASSERT_TRUE(waitFor([&] { return taker.received.size() >= 64; }));
    EXPECT_EQ(taker.received, records(1, 2));
    link.close();
    EXPECT_TRUE(waitFor([&] { return readerThreads() == 0; }, 2000)) << readerThreads();
}

TEST(ReaderThread, AFloodArrivesWholeAndInOrder) {
    OpenLine line;
    auto& [pty, link, taker] = line;
    const QByteArray sent = records(1, 20000); // 640 KB, far beyond the kernel's buffer
    std::thread writer([&] { pty.write(sent); });
    const bool all = waitFor([&] { return taker.received.size() >= sent.size(); }, 20000);
    writer.join();
    ASSERT_TRUE(all);
    EXPECT_EQ(taker.received, sent);
}

// A sender that writes a record at a time is unblocked by every read; a reader that read
// again at once would take its flood a record or two at a time.
TEST(ReaderThread, AFloodWrittenARecordAtATimeIsReadInBatches) {
    OpenLine line;
    auto& [pty, link, taker] = line;
    constexpr unsigned Count = 20000;
    std::thread writer([&] {
        for (unsigned n = 1; n <= Count; ++n)
            pty.write(frameOf(payloadOf(n)));
    });
    const bool all = waitFor([&] { return taker.received.size() >= Count * 32; }, 30000);
    writer.join();
    ASSERT_TRUE(all);
    EXPECT_EQ(taker.received, records(1, Count));
    // Notices bring a flood's worth each (tens of KiB here), or what came in a batch
    // interval; read back to back, they would bring a few records each.
    EXPECT_LE(taker.notices, static_cast<int>(Count * 32 / 4096))
        << "bytes per notice: " << taker.received.size() / taker.notices;
}

// Relaxed (the window minimized), a stream comes in a batch per relaxed interval; leaving
// relaxed hands over what waits one batch interval after the last batch, not later.
TEST(ReaderThread, RelaxedAStreamComesInFewerBatchesAndLeavingItBringsTheRestSooner) {
    OpenLine line;
    auto& [pty, link, taker] = line;
    link.setRelaxed(true);
    const QByteArray sent = records(1, 432); // 1.2 s of the line
    { PacedSender sender(pty, sent); }
    ASSERT_TRUE(waitFor([&] { return taker.received.size() >= sent.size(); }, 5000));
    EXPECT_EQ(taker.received, sent);
    // One per 200 ms, give or take the first and last; at the usual pace about 28.
    EXPECT_LE(taker.notices, 9);

    spin(300); // the line idle: the next record is read as it comes
    pty.write(frameOf(payloadOf(433)));
    ASSERT_TRUE(waitFor([&] { return taker.received.size() >= 433 * 32; }, 1000));
    const auto batch = taker.lastNotice;
    pty.write(frameOf(payloadOf(434))); // the reader now rests a relaxed interval
    link.setRelaxed(false);
    ASSERT_TRUE(waitFor([&] { return taker.received.size() >= 434 * 32; }, 1000));
    using std::chrono::milliseconds;
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(taker.lastNotice - batch).count(),
              milliseconds(ReadCadence::RelaxedInterval).count() * 3 / 4);
    EXPECT_EQ(taker.received, records(1, 434));
}

TEST(ReaderThread, AFloodIntoABusyTakerStopsAtTheQueueLimitAndLosesNothing) {
    OpenLine line;
    auto& [pty, link, taker] = line;
    const QByteArray sent = records(1, (LineReader::QueueLimit + (4 << 20)) / 32);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        pty.write(sent);
        written = true;
    });
    std::this_thread::sleep_for(std::chrono::seconds(3)); // the taker's thread is busy
    const int queued = link.inputCount();
    EXPECT_GE(queued, 1 << 20);
    EXPECT_LE(queued, LineReader::QueueLimit + (1 << 20)); // at most one read past the limit
    EXPECT_FALSE(written);                                 // the sender waits meanwhile
    const bool all = waitFor([&] { return taker.received.size() >= sent.size(); }, 30000);
    writer.join();
    ASSERT_TRUE(all);
    EXPECT_TRUE(taker.received == sent);
}

} // namespace
