#include "FrameExtractor.h"
#include "RecordFormat.h"
#include "RecordStore.h"

#include "../support/Frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

using testframes::Frame;
using testframes::Payload;

namespace {

// The reception path as the window runs it: a port queue, receive events that post at most
// one notification, and a message loop that takes one frame per notification and
// notifies again while a whole frame is waiting.
struct Line {
    std::deque<std::uint8_t> port;
    TRingBuffer ring{16000};
    FrameExtractor extractor{ring};
    std::vector<std::string> records;
    int queued = 0;

    FrameExtractor::ReadFn read = [this](std::uint8_t* buf, int max) {
        const int n = std::min(max, static_cast<int>(port.size()));
        std::copy_n(port.begin(), n, buf);
        port.erase(port.begin(), port.begin() + n);
        return n;
    };

    void Receive(const std::string& bytes) {
        port.insert(port.end(), bytes.begin(), bytes.end());
        extractor.Fill(static_cast<int>(port.size()), read);
        if (extractor.FrameWaiting()) ++queued;
    }

    void RunMessages() {
        while (queued > 0) {
            --queued;
            std::string full;
            if (extractor.TakeFrame(full) == FrameExtractor::Taken::Record) records.push_back(full);
            extractor.Fill(static_cast<int>(port.size()), read);
            if (extractor.FrameWaiting()) ++queued;
        }
    }

    // Feeds the stream in receive events of `piece` bytes; messages run between events
    // when `loopBetween`, else only at the end.
    void Feed(const std::string& stream, std::size_t piece, bool loopBetween) {
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            Receive(stream.substr(at, piece));
            if (loopBetween) RunMessages();
        }
        RunMessages();
    }
};

std::vector<std::string> FullLines(std::initializer_list<unsigned> ns) {
    std::vector<std::string> out;
    for (unsigned n : ns)
        out.push_back(FormatRecord(Frame(Payload(n))));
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
            line.Feed(c.stream, piece, loopBetween);
            ASSERT_EQ(line.records, c.records)
                << "pieces of " << piece << (loopBetween ? ", loop between" : ", loop at end");
        }
    }
}

std::string Junk(std::size_t n, bool withLf) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('A' + i % 26);
    if (withLf && n > 0) s[n / 2] = '\n';
    return s;
}

std::vector<StreamCase> StreamCases() {
    std::vector<StreamCase> cases = {
        {"OneFrame", Frame(Payload(1)), FullLines({1})},
        {"SeveralFrames", Frame(Payload(1)) + Frame(Payload(2)) + Frame(Payload(3)),
         FullLines({1, 2, 3})},
        {"StartsMidFrame", Frame(Payload(1)).substr(17) + Frame(Payload(2)), FullLines({2})},
        {"WrongLastByteDroppedWhole", "\x02" + Payload(1) + "\r" + Frame(Payload(2)),
         FullLines({2})},
        // The 32-byte window from the cut frame's STX swallows the start of the next one.
        {"TruncatedFrameCostsTheNext",
         Frame(Payload(1)).substr(0, 12) + Frame(Payload(2)) + Frame(Payload(3)), FullLines({3})},
        {"TruncatedAtEndGivesNothing", Frame(Payload(1)) + Frame(Payload(2)).substr(0, 31),
         FullLines({1})},
        {"LoneLfBetweenFrames", Frame(Payload(1)) + "\n" + Frame(Payload(2)), FullLines({1, 2})},
        {"EmptyStream", "", {}},
    };
    for (std::size_t n = 1; n <= 40; ++n) {
        for (bool lf : {false, true}) {
            cases.push_back({"Junk" + std::to_string(n) + (lf ? "WithLf" : "NoLf"),
                             Junk(n, lf) + Frame(Payload(unsigned(n))), FullLines({unsigned(n)})});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamTest, testing::ValuesIn(StreamCases()),
                         [](const testing::TestParamInfo<StreamCase>& p) { return p.param.name; });

TEST(FrameExtractor, FramesOfOneReadAreAllShownWhenTheLineGoesQuiet) {
    Line line;
    line.Receive(Frame(Payload(1)) + Frame(Payload(2)) + Frame(Payload(3)));
    EXPECT_EQ(line.queued, 1); // one notification per receive event
    line.RunMessages();
    EXPECT_EQ(line.records, FullLines({1, 2, 3}));
}

TEST(FrameExtractor, APartialFrameWaitsForItsLastBytes) {
    Line line;
    const std::string f = Frame(Payload(5));
    line.Receive(f.substr(0, 31));
    EXPECT_EQ(line.queued, 0);
    std::string full = "untouched";
    EXPECT_EQ(line.extractor.TakeFrame(full), FrameExtractor::Taken::NotEnough);
    EXPECT_EQ(full, "untouched");
    EXPECT_EQ(line.ring.Count(), 31);
    line.Receive(f.substr(31));
    line.RunMessages();
    EXPECT_EQ(line.records, FullLines({5}));
}

TEST(FrameExtractor, ABurstLargerThanTheRingLosesNothing) {
    std::string burst;
    std::vector<std::string> expected;
    for (unsigned n = 0; n < 2000; ++n) { // 64000 bytes, four times the ring
        burst += Frame(Payload(n));
        expected.push_back(FormatRecord(Frame(Payload(n))));
    }
    Line line;
    line.Receive(burst);
    EXPECT_EQ(line.ring.Count(), 16000);
    EXPECT_EQ(line.port.size(), burst.size() - 16000); // the rest waits at the port
    line.RunMessages();
    EXPECT_EQ(line.records, expected);
    EXPECT_TRUE(line.port.empty());
    EXPECT_EQ(line.ring.Count(), 0);
}

TEST(FrameExtractor, ReadsAtMostTheReceiveBufferAtATime) {
    Line line;
    int largest = 0;
    FrameExtractor::ReadFn spy = [&](std::uint8_t* buf, int max) {
        largest = std::max(largest, max);
        return line.read(buf, max);
    };
    line.port.assign(1000, 'x');
    EXPECT_EQ(line.extractor.Fill(1000, spy), 1000);
    EXPECT_EQ(largest, FrameExtractor::ReceiveBufferSize);
}

TEST(FrameExtractor, CountsFrameQuality) {
    Line line;
    line.Feed("abc\n" + Frame(Payload(1)) + "\x02" + Payload(2) + "\r" + Frame(Payload(3)), 64,
              true);
    const FrameCounters& c = line.extractor.Counters();
    EXPECT_EQ(c.goodFrames, 2u);
    EXPECT_EQ(c.badLastByte, 1u);
    EXPECT_EQ(c.discardedBytes, 4u);
}

TEST(FrameExtractor, ControlAndHighBytesStayInOneLine) {
    std::string payload = Payload(9);
    payload[3] = '\n';
    payload[10] = '\r';
    payload[12] = '\x7F';
    payload[20] = '\xC8';
    Line line;
    line.Feed(Frame(payload), 32, true);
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
            std::string payload = Payload(static_cast<unsigned>(rng()));
            stream += Frame(payload);
            expected.push_back(FormatRecord(Frame(payload)));
        }
        Line line;
        std::size_t at = 0;
        while (at < stream.size()) {
            const std::size_t piece = 1 + rng() % 300;
            line.Receive(stream.substr(at, piece));
            at += piece;
            if (rng() % 2) line.RunMessages();
        }
        line.RunMessages();
        ASSERT_EQ(line.records, expected) << "round " << round;
    }
}

} // namespace
