#include "reception/ReceptionPump.h"
#include "reception/RecordFormat.h"
#include "reception/SkippedBytes.h"

#include "Frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <stdexcept>
#include <vector>

using testframes::frameOf;
using testframes::payloadOf;

namespace {

using Taken = ReceptionPump::Taken;

// A port queue in front of a pump, read the two ways the program's readers read it.
struct Line {
    explicit Line(int capacity = ReceptionPump::DefaultCapacity) : pump(capacity) {}

    std::deque<std::uint8_t> port;
    ReceptionPump pump;
    std::vector<std::string> records;
    int queued = 0; // notifications posted and not yet run

    ReceptionPump::ReadFn read = [this](std::uint8_t* buf, int max) {
        const int n = std::min(max, static_cast<int>(port.size()));
        std::copy_n(port.begin(), n, buf);
        port.erase(port.begin(), port.begin() + n);
        return n;
    };

    // The window: a receive event fills and posts one notification per whole frame buffered
    // that is not yet notified.
    void receive(const std::string& bytes) {
        port.insert(port.end(), bytes.begin(), bytes.end());
        pump.fill(static_cast<int>(port.size()), read);
        notify();
    }

    void notify() {
        if (pump.frameWaiting()) queued += std::max(pump.framesBuffered() - queued, 0);
    }

    // The window's message loop: each notification takes one frame, refills with what did
    // not fit before and notifies again while frames wait.
    void runMessages() {
        while (queued > 0) {
            --queued;
            std::string full;
            if (pump.takeFrame(full) == Taken::Record) records.push_back(full);
            pump.fill(static_cast<int>(port.size()), read);
            notify();
        }
    }

    // The decoder: fill, drain, until the port is empty.
    void receiveAndDrain(const std::string& bytes) {
        port.insert(port.end(), bytes.begin(), bytes.end());
        int moved = 0;
        do {
            moved = pump.fill(static_cast<int>(port.size()), read);
            pump.drain([this](const std::string& full) { records.push_back(full); });
        } while (moved > 0);
    }
};

enum class Reader { WindowLoopBetween, WindowLoopAtEnd, Drain };

const char* nameOf(Reader r) {
    switch (r) {
    case Reader::WindowLoopBetween:
        return "window, loop between receives";
    case Reader::WindowLoopAtEnd:
        return "window, loop at end";
    case Reader::Drain:
        return "drain";
    }
    return "";
}

// Feeds the stream in receive events of `piece` bytes.
std::vector<std::string> receiveAll(const std::string& stream, std::size_t piece, Reader reader,
                                    int capacity) {
    Line line(capacity);
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        if (reader == Reader::Drain) {
            line.receiveAndDrain(stream.substr(at, piece));
        } else {
            line.receive(stream.substr(at, piece));
            if (reader == Reader::WindowLoopBetween) line.runMessages();
        }
    }
    line.runMessages();
    return line.records;
}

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

TEST_P(StreamTest, GivesTheGoodFramesInAnyPiecesToEveryReader) {
    const StreamCase& c = GetParam();
    for (int capacity : {FrameExtractor::FrameLength, ReceptionPump::DefaultCapacity}) {
        for (Reader reader : {Reader::WindowLoopBetween, Reader::WindowLoopAtEnd, Reader::Drain}) {
            for (std::size_t piece = 1; piece <= 70; ++piece) {
                ASSERT_EQ(receiveAll(c.stream, piece, reader, capacity), c.records)
                    << "pieces of " << piece << ", " << nameOf(reader) << ", ring of " << capacity;
            }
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

TEST(ReceptionPump, NotifiesOncePerWholeFrameBuffered) {
    Line line;
    const std::string fourth = frameOf(payloadOf(4));
    line.receive(frameOf(payloadOf(1)) + frameOf(payloadOf(2)) + frameOf(payloadOf(3)) +
                 fourth.substr(0, 10));
    EXPECT_EQ(line.queued, 3);
    line.receive(fourth.substr(10)); // the notified frames have not run yet
    EXPECT_EQ(line.queued, 4);
    line.runMessages();
    EXPECT_EQ(line.records, fullLines({1, 2, 3, 4}));
}

TEST(ReceptionPump, APartialFrameWaitsForItsLastBytes) {
    Line line;
    const std::string f = frameOf(payloadOf(5));
    line.receive(f.substr(0, 31));
    EXPECT_EQ(line.queued, 0);
    std::string full = "untouched";
    EXPECT_EQ(line.pump.takeFrame(full), Taken::NotEnough);
    EXPECT_EQ(full, "untouched");
    EXPECT_EQ(line.pump.bufferedBytes(), 31);
    line.receive(f.substr(31));
    line.runMessages();
    EXPECT_EQ(line.records, fullLines({5}));
}

TEST(ReceptionPump, ABurstLargerThanTheRingLosesNothing) {
    std::string burst;
    std::vector<std::string> expected;
    for (unsigned n = 0; n < 2000; ++n) { // 64000 bytes, four times the ring
        burst += frameOf(payloadOf(n));
        expected.push_back(formatRecord(frameOf(payloadOf(n))));
    }
    Line line;
    line.receive(burst);
    EXPECT_EQ(line.pump.bufferedBytes(), ReceptionPump::DefaultCapacity);
    EXPECT_EQ(line.port.size(), burst.size() - 16000); // the rest waits at the port
    line.runMessages();
    EXPECT_EQ(line.records, expected);
    EXPECT_TRUE(line.port.empty());
    EXPECT_EQ(line.pump.bufferedBytes(), 0);
}

struct FillCase {
    const char* name;
    int capacity;
    int buffered; // bytes in the ring before the fill
    int atPort;
    int available; // what the port says it has
    int moved;
};

void PrintTo(const FillCase& c, std::ostream* os) {
    *os << c.name;
}

class FillTest : public testing::TestWithParam<FillCase> {};

TEST_P(FillTest, MovesWhatFitsAndLeavesTheRestAtThePort) {
    const FillCase& c = GetParam();
    Line line(c.capacity);
    line.port.assign(static_cast<std::size_t>(c.buffered), 'x');
    ASSERT_EQ(line.pump.fill(c.buffered, line.read), c.buffered);
    line.port.assign(static_cast<std::size_t>(c.atPort), 'y');
    EXPECT_EQ(line.pump.fill(c.available, line.read), c.moved);
    EXPECT_EQ(line.pump.bufferedBytes(), c.buffered + c.moved);
    EXPECT_EQ(line.port.size(), static_cast<std::size_t>(c.atPort - c.moved));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillTest,
    testing::Values(FillCase{"AllThatIsAvailable", 16000, 0, 1000, 1000, 1000},
                    FillCase{"NoMoreThanAvailable", 16000, 0, 1000, 300, 300},
                    FillCase{"NoMoreThanTheRingHasRoomFor", 100, 40, 1000, 1000, 60},
                    FillCase{"NothingIntoAFullRing", 64, 64, 10, 10, 0},
                    FillCase{"StopsWhenTheSourceRunsDry", 16000, 0, 50, 1000, 50},
                    FillCase{"NothingWhenNothingIsAvailable", 16000, 0, 50, 0, 0}),
    [](const testing::TestParamInfo<FillCase>& p) { return p.param.name; });

TEST(ReceptionPump, ReadsAtMostTheReceiveBufferAtATime) {
    Line line;
    int largest = 0;
    ReceptionPump::ReadFn spy = [&](std::uint8_t* buf, int max) {
        largest = std::max(largest, max);
        return line.read(buf, max);
    };
    line.port.assign(1000, 'x');
    EXPECT_EQ(line.pump.fill(1000, spy), 1000);
    EXPECT_EQ(largest, FrameExtractor::ReceiveBufferSize);
}

struct DrainCase {
    const char* name;
    std::string stream;
    std::vector<std::string> records;
    int left; // bytes still buffered afterwards
};

void PrintTo(const DrainCase& c, std::ostream* os) {
    *os << c.name;
}

class DrainTest : public testing::TestWithParam<DrainCase> {};

TEST_P(DrainTest, TakesEveryWholeFrameAndKeepsOnlyAFrameStart) {
    const DrainCase& c = GetParam();
    Line line;
    line.port.assign(c.stream.begin(), c.stream.end());
    line.pump.fill(static_cast<int>(c.stream.size()), line.read);
    std::vector<std::string> records;
    EXPECT_EQ(line.pump.drain([&](const std::string& full) { records.push_back(full); }),
              c.records.size());
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(line.pump.bufferedBytes(), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrainTest,
    testing::Values(
        DrainCase{"TrailingNoiseIsSkipped", frameOf(payloadOf(1)) + "abc", fullLines({1}), 0},
        DrainCase{"APartialFrameStays", frameOf(payloadOf(1)) + frameOf(payloadOf(2)).substr(0, 20),
                  fullLines({1}), 20},
        DrainCase{"NoiseBeforeAPartialFrameIsSkipped",
                  "xyz" + frameOf(payloadOf(1)).substr(0, 10),
                  {},
                  10},
        DrainCase{"BadFramesAreNotHandedOver",
                  "\x02" + payloadOf(1) + "\r" + frameOf(payloadOf(2)) + "\x02" + payloadOf(3) +
                      "\x02",
                  fullLines({2}), 0}),
    [](const testing::TestParamInfo<DrainCase>& p) { return p.param.name; });

TEST(ReceptionPump, ARingSmallerThanAFrameIsRefused) {
    EXPECT_THROW(ReceptionPump(FrameExtractor::FrameLength - 1), std::invalid_argument);
    EXPECT_EQ(ReceptionPump(FrameExtractor::FrameLength).capacity(), FrameExtractor::FrameLength);
}

TEST(ReceptionPump, CountsFrameQuality) {
    Line line;
    line.receiveAndDrain("abc\n" + frameOf(payloadOf(1)) + "\x02" + payloadOf(2) + "\r" +
                         frameOf(payloadOf(3)));
    const FrameCounters& c = line.pump.counters();
    EXPECT_EQ(c.goodFrames, 2u);
    EXPECT_EQ(c.badLastByte, 1u);
    EXPECT_EQ(c.discardedBytes, 4u);
}

TEST(ReceptionPump, ControlAndHighBytesStayInOneLine) {
    std::string payload = payloadOf(9);
    payload[3] = '\n';
    payload[10] = '\r';
    payload[12] = '\x7F';
    payload[20] = '\xC8';
    Line line;
    line.receiveAndDrain(frameOf(payload));
    ASSERT_EQ(line.records.size(), 1u);
    const std::string& r = line.records[0];
    EXPECT_EQ(r.find_first_of("\r\n\x7F"), std::string::npos);
    EXPECT_NE(r.find('\xC8'), std::string::npos);
    EXPECT_EQ(r.substr(0, 5), "06/1?");
}

TEST(ReceptionPump, RandomJunkBetweenGoodFramesCostsNoGoodFrame) {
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

namespace {

using Reason = SkippedBytes::Reason;

struct Skip {
    Reason reason;
    std::uint64_t offset;
    std::string bytes;
};

// When each byte came, in the tests: 10 ms apart from a fixed start.
std::int64_t clockAt(std::uint64_t offset) {
    return 1'800'000'000'000 + static_cast<std::int64_t>(offset) * 10;
}

struct SkipCase {
    std::string name;
    std::string stream;
    std::vector<Skip> skips;
    std::vector<std::string> records;
};

void PrintTo(const SkipCase& c, std::ostream* os) {
    *os << c.name;
}

class SkipTest : public testing::TestWithParam<SkipCase> {};

TEST_P(SkipTest, KeepsTheSkippedBytesInRunsWithWhenAndWhyInAnyPieces) {
    const SkipCase& c = GetParam();
    for (int capacity : {FrameExtractor::FrameLength, ReceptionPump::DefaultCapacity}) {
        for (Reader reader : {Reader::WindowLoopBetween, Reader::WindowLoopAtEnd, Reader::Drain}) {
            for (std::size_t piece = 1; piece <= 70; ++piece) {
                const std::string where = "pieces of " + std::to_string(piece) + ", " +
                                          nameOf(reader) + ", ring of " + std::to_string(capacity);
                Line line(capacity);
                std::vector<std::uint64_t> asked;
                line.pump.setArrivalClock([&asked](std::uint64_t offset) {
                    asked.push_back(offset);
                    return clockAt(offset);
                });
                for (std::size_t at = 0; at < c.stream.size(); at += piece) {
                    if (reader == Reader::Drain) {
                        line.receiveAndDrain(c.stream.substr(at, piece));
                    } else {
                        line.receive(c.stream.substr(at, piece));
                        if (reader == Reader::WindowLoopBetween) line.runMessages();
                    }
                }
                line.runMessages();
                ASSERT_EQ(line.records, c.records) << where;
                ASSERT_TRUE(std::is_sorted(asked.begin(), asked.end())) << where;
                const std::vector<SkippedBytes::Run> runs = line.pump.skipped().runs();
                ASSERT_EQ(runs.size(), c.skips.size()) << where;
                std::uint64_t noise = 0;
                for (std::size_t i = 0; i < runs.size(); ++i) {
                    const Skip& e = c.skips[i];
                    ASSERT_EQ(runs[i].reason, e.reason) << where << ", run " << i;
                    ASSERT_EQ(runs[i].streamOffset, e.offset) << where << ", run " << i;
                    ASSERT_EQ(runs[i].bytes, e.bytes) << where << ", run " << i;
                    ASSERT_EQ(runs[i].firstMs, clockAt(e.offset)) << where << ", run " << i;
                    ASSERT_EQ(runs[i].lastMs, clockAt(e.offset + e.bytes.size() - 1))
                        << where << ", run " << i;
                    if (e.reason == Reason::NoiseBeforeStx) noise += e.bytes.size();
                }
                ASSERT_EQ(line.pump.counters().discardedBytes, noise) << where;
            }
        }
    }
}

std::vector<SkipCase> skipCases() {
    const std::string f1 = frameOf(payloadOf(1));
    const std::string f3 = frameOf(payloadOf(3));
    const std::string f4 = frameOf(payloadOf(4));
    const std::string f5 = frameOf(payloadOf(5));
    const std::string bad2 = "\x02" + payloadOf(2) + "\r";
    const std::string bad6 = "\x02" + payloadOf(6) + "#";
    const std::string cut = f4.substr(0, 12);
    return {
        {"CleanStreamSkipsNothing", f1 + f3, {}, fullLines({1, 3})},
        {"NoiseFrameWithoutLfCutFrame",
         "xyz" + f1 + bad2 + f3 + "A\nB" + cut + f4 + f5,
         {{Reason::NoiseBeforeStx, 0, "xyz"},
          {Reason::NoLineFeed, 35, bad2},
          {Reason::NoiseBeforeStx, 99, "A\nB"},
          // the cut frame's STX takes 32 bytes, the rest of the next frame is noise
          {Reason::NoLineFeed, 102, cut + f4.substr(0, 20)},
          {Reason::NoiseBeforeStx, 134, f4.substr(20)}},
         fullLines({1, 3, 5})},
        {"TwoFramesWithoutLfAreOneRun",
         f1 + bad2 + bad6 + f3,
         {{Reason::NoLineFeed, 32, bad2 + bad6}},
         fullLines({1, 3})},
        {"ControlAndHighBytesAsNoise",
         f1 + "\x7F\xFF\x03" + f3,
         {{Reason::NoiseBeforeStx, 32, "\x7F\xFF\x03"}},
         fullLines({1, 3})},
    };
}

INSTANTIATE_TEST_SUITE_P(Streams, SkipTest, testing::ValuesIn(skipCases()),
                         [](const testing::TestParamInfo<SkipCase>& p) { return p.param.name; });

TEST(SkippedBytes, KeepsOnlyTheLastBytes) {
    Line line;
    line.pump.setArrivalClock(clockAt);
    const std::string noise = junk(5000, false);
    line.receiveAndDrain(noise + frameOf(payloadOf(1)));
    const std::vector<SkippedBytes::Run> runs = line.pump.skipped().runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].streamOffset, 5000u - SkippedBytes::Capacity);
    EXPECT_EQ(runs[0].bytes, noise.substr(5000 - SkippedBytes::Capacity));
    EXPECT_EQ(runs[0].lastMs, clockAt(4999));
    EXPECT_EQ(line.pump.skipped().noted(), 5000u);
}

TEST(SkippedBytes, KeepsOnlyTheLastRuns) {
    Line line;
    std::string stream;
    for (unsigned n = 0; n < SkippedBytes::MaxRuns + 44; ++n)
        stream += "?" + frameOf(payloadOf(n));
    line.receiveAndDrain(stream);
    const std::vector<SkippedBytes::Run> runs = line.pump.skipped().runs();
    ASSERT_EQ(runs.size(), SkippedBytes::MaxRuns);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].streamOffset, (44 + i) * 33) << "run " << i;
        EXPECT_EQ(runs[i].bytes, "?");
        EXPECT_EQ(runs[i].firstMs, 0); // no clock
    }
}

} // namespace
