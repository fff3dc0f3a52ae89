#include "FrameExtractor.h"
#include "RecordFormat.h"
#include "RecordStore.h"

#include "Frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

using testframes::frameOf;
using testframes::payloadOf;

namespace {

// The reception path as the window runs it: a port queue, receive events that post at most
// one notification, and a message loop that takes one frame per notification and
// notifies again while a whole frame is waiting.
struct Line {
    std::deque<std::uint8_t> port;
    RingBuffer ring{16000};
    FrameExtractor extractor{ring};
    std::vector<std::string> records;
    int queued = 0;

    FrameExtractor::ReadFn read = [this](std::uint8_t* buf, int max) {
        const int n = std::min(max, static_cast<int>(port.size()));
        std::copy_n(port.begin(), n, buf);
        port.erase(port.begin(), port.begin() + n);
        return n;
    };

    void receive(const std::string& bytes) {
        port.insert(port.end(), bytes.begin(), bytes.end());
        extractor.fill(static_cast<int>(port.size()), read);
        if (extractor.frameWaiting()) ++queued;
    }

    void runMessages() {
        while (queued > 0) {
            --queued;
            std::string full;
            if (extractor.takeFrame(full) == FrameExtractor::Taken::Record) records.push_back(full);
            extractor.fill(static_cast<int>(port.size()), read);
            if (extractor.frameWaiting()) ++queued;
        }
    }

    // Feeds the stream in receive events of `piece` bytes; messages run between events
    // when `loopBetween`, else only at the end.
    void feed(const std::string& stream, std::size_t piece, bool loopBetween) {
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            receive(stream.substr(at, piece));
            if (loopBetween) runMessages();
        }
        runMessages();
    }
};

std::vector<std::string> fullLines(std::initializer_list<unsigned> ns) {
    std::vector<std::string> out;
    for (unsigned n : ns)
        out.push_back(formatRecord(frameOf(payloadOf(n))));
    return out;
}

struct StreamCase {
    std::string name;
    std::string stream;
    std::vector<std::string> records;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamTest, GivesTheGoodFramesInAnyPieces) {
    const StreamCase& c = GetParam();
    for (std::size_t piece = 1; piece <= 70; ++piece) {
        for (bool loopBetween : {true, false}) {
            Line line;
            line.feed(c.stream, piece, loopBetween);
            ASSERT_EQ(line.records, c.records)
                << "pieces of " << piece << (loopBetween ? ", loop between" : ", loop at end");
        }
    }
}

std::string junk(std::size_t n, bool withLf) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('A' + i % 26);
    if (withLf && n > 0) s[n / 2] = '\n';
    return s;
}

std::vector<StreamCase> streamCases() {
    std::vector<StreamCase> cases = {
        {"OneFrame", frameOf(payloadOf(1)), fullLines({1})},
        {"SeveralFrames", frameOf(payloadOf(1)) + frameOf(payloadOf(2)) + frameOf(payloadOf(3)),
         fullLines({1, 2, 3})},
        {"StartsMidFrame", frameOf(payloadOf(1)).substr(17) + frameOf(payloadOf(2)),
         fullLines({2})},
        {"WrongLastByteDroppedWhole", "\x02" + payloadOf(1) + "\r" + frameOf(payloadOf(2)),
         fullLines({2})},
        // The 32-byte window from the cut frame's STX swallows the start of the next one.
        {"TruncatedFrameCostsTheNext",
         frameOf(payloadOf(1)).substr(0, 12) + frameOf(payloadOf(2)) + frameOf(payloadOf(3)),
         fullLines({3})},
        {"TruncatedAtEndGivesNothing", frameOf(payloadOf(1)) + frameOf(payloadOf(2)).substr(0, 31),
         fullLines({1})},
        {"LoneLfBetweenFrames", frameOf(payloadOf(1)) + "\n" + frameOf(payloadOf(2)),
         fullLines({1, 2})},
        {"EmptyStream", "", {}},
    };
    for (std::size_t n = 1; n <= 40; ++n) {
        for (bool lf : {false, true}) {
            cases.push_back({"Junk" + std::to_string(n) + (lf ? "WithLf" : "NoLf"),
                             junk(n, lf) + frameOf(payloadOf(unsigned(n))),
                             fullLines({unsigned(n)})});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamTest, testing::ValuesIn(streamCases()),
                         [](const testing::TestParamInfo<StreamCase>& p) { return p.param.name; });

TEST(FrameExtractor, FramesOfOneReadAreAllShownWhenTheLineGoesQuiet) {
    Line line;
    line.receive(frameOf(payloadOf(1)) + frameOf(payloadOf(2)) + frameOf(payloadOf(3)));
    EXPECT_EQ(line.queued, 1); // one notification per receive event
    line.runMessages();
    EXPECT_EQ(line.records, fullLines({1, 2, 3}));
}

TEST(FrameExtractor, APartialFrameWaitsForItsLastBytes) {
    Line line;
    const std::string f = frameOf(payloadOf(5));
    line.receive(f.substr(0, 31));
    EXPECT_EQ(line.queued, 0);
    std::string full = "untouched";
    EXPECT_EQ(line.extractor.takeFrame(full), FrameExtractor::Taken::NotEnough);
    EXPECT_EQ(full, "untouched");
    EXPECT_EQ(line.ring.count(), 31);
    line.receive(f.substr(31));
    line.runMessages();
    EXPECT_EQ(line.records, fullLines({5}));
}

TEST(FrameExtractor, ABurstLargerThanTheRingLosesNothing) {
    std::string burst;
    std::vector<std::string> expected;
    for (unsigned n = 0; n < 2000; ++n) { // 64000 bytes, four times the ring
        burst += frameOf(payloadOf(n));
        expected.push_back(formatRecord(frameOf(payloadOf(n))));
    }
    Line line;
    line.receive(burst);
    EXPECT_EQ(line.ring.count(), 16000);
    EXPECT_EQ(line.port.size(), burst.size() - 16000); // the rest waits at the port
    line.runMessages();
    EXPECT_EQ(line.records, expected);
    EXPECT_TRUE(line.port.empty());
    EXPECT_EQ(line.ring.count(), 0);
}

TEST(FrameExtractor, ReadsAtMostTheReceiveBufferAtATime) {
    Line line;
    int largest = 0;
    FrameExtractor::ReadFn spy = [&](std::uint8_t* buf, int max) {
        largest = std::max(largest, max);
        return line.read(buf, max);
    };
    line.port.assign(1000, 'x');
    EXPECT_EQ(line.extractor.fill(1000, spy), 1000);
    EXPECT_EQ(largest, FrameExtractor::ReceiveBufferSize);
}

TEST(FrameExtractor, CountsFrameQuality) {
    Line line;
    line.feed("abc\n" + frameOf(payloadOf(1)) + "\x02" + payloadOf(2) + "\r" +
                  frameOf(payloadOf(3)),
              64, true);
    const FrameCounters& c = line.extractor.counters();
    EXPECT_EQ(c.goodFrames, 2u);
    EXPECT_EQ(c.badLastByte, 1u);
    EXPECT_EQ(c.discardedBytes, 4u);
}

TEST(FrameExtractor, ControlAndHighBytesStayInOneLine) {
    std::string payload = payloadOf(9);
    payload[3] = '\n';
    payload[10] = '\r';
    payload[12] = '\x7F';
    payload[20] = '\xC8';
    Line line;
    line.feed(frameOf(payload), 32, true);
    ASSERT_EQ(line.records.size(), 1u);
    const std::string& r = line.records[0];
    EXPECT_EQ(r.find_first_of("\r\n\x7F"), std::string::npos);
    EXPECT_NE(r.find('\xC8'), std::string::npos);
    EXPECT_EQ(r.substr(0, 5), "06/1?");
}

TEST(FrameExtractor, RandomJunkBetweenGoodFramesCostsNoGoodFrame) {
    std::mt19937 rng(2026);
    for (int round = 0; round < 50; ++round) {
        std::string stream;
        std::vector<std::string> expected;
        for (unsigned n = 0; n < 200; ++n) {
            const std::size_t junk = rng() % 50;
            for (std::size_t i = 0; i < junk; ++i) {
                char c = static_cast<char>(rng() % 256);
                stream += c == '\x02' ? '\x03' : c;
            }
            std::string payload = payloadOf(static_cast<unsigned>(rng()));
            stream += frameOf(payload);
            expected.push_back(formatRecord(frameOf(payload)));
        }
        Line line;
        std::size_t at = 0;
        while (at < stream.size()) {
            const std::size_t piece = 1 + rng() % 300;
            line.receive(stream.substr(at, piece));
            at += piece;
            if (rng() % 2) line.runMessages();
        }
        line.runMessages();
        ASSERT_EQ(line.records, expected) << "round " << round;
    }
}

} // namespace
