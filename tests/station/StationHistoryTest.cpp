// A station's history joined to its live records, against a real broker with the lab's access
// list, a real publisher and the station's real history server on the same recordings.

#include "station/StationFeed.h"

#include "StationLab.h"

#include "Spin.h"

#include <gtest/gtest.h>

namespace {

using namespace stationlab;
using Kind = StationFeed::Start::Kind;
using Reason = StationConsumer::HoleReason;

// Opens a StationFeed on a station that already has recordings, and checks that stored and live
// records reach the consumer as one run of seqs. The tests share an order: write records, start
// the station, wait until the publisher counts them acknowledged, then start the feed with a Told
// as its consumer. Told keeps what arrives in order; the tests wait on its last seq and then
// compare the whole list, so a duplicate or a swap shows as well as a loss.
bool waitForSeq(const Told& told, std::uint64_t seq) {
    // The wait accepts an overshoot so that it ends early, and the comparison after it then fails.
    return testsupport::waitFor([&] { return told.last() >= seq; }, Patience) && told.last() == seq;
}

std::vector<std::uint64_t> seqsFrom(std::uint64_t first, std::uint64_t last) {
    std::vector<std::uint64_t> seqs;
    for (std::uint64_t s = first; s <= last; ++s)
        seqs.push_back(s);
    return seqs;
}

// Seq s is record s - 1: seq 101 must carry fullLine(100) and the time t0 + 1000 ms. Missing seqs
// go unnoticed here, so callers compare told.seqs as well.
void expectRecordsOf(const Told& told, const Station& station) {
    for (std::size_t i = 0; i < told.seqs.size(); ++i) {
        const int index = static_cast<int>(told.seqs[i]) - 1;
        ASSERT_EQ(told.lines[i], fullLine(index)) << "seq " << told.seqs[i];
        ASSERT_EQ(told.times[i], station.timeOf(index)) << "seq " << told.seqs[i];
    }
}

TEST(StationHistory, AViewerOpensMidRunAndGetsEverySeqOnceAcrossRestarts) {
    Lab lab({"lab1"});
    Station station(lab, "lab1");
    station.record(0, 300);
    station.start();
    ASSERT_TRUE(
        testsupport::waitFor([&] { return station.publisher().acknowledged() == 300; }, Patience));

    Told told;
    StationFeed feed(lab.viewer(), "lab1");
    feed.setConsumer(&told);
    ASSERT_TRUE(feed.start({}));
    station.record(300, 400); // while the history is read
    ASSERT_TRUE(waitForSeq(told, 400));
    EXPECT_EQ(feed.state(), StationFeed::State::Live);

    lab.broker.stop();
    station.record(400, 500);
    lab.broker.start();
    station.record(500, 600);
    ASSERT_TRUE(waitForSeq(told, 600));

    // Nobody publishes while records 600..699 are written; the new publisher takes the same folder
    // and position file, and has to number them on from 601.
    station.stop();
    station.record(600, 700);
    station.start();
    station.record(700, 800);
    ASSERT_TRUE(waitForSeq(told, 800));

    EXPECT_EQ(told.seqs, seqsFrom(1, 800));
    EXPECT_TRUE(told.holes.empty());
    expectRecordsOf(told, station);
}

struct StartCase {
    const char* name;
    StationFeed::Start start;
    std::uint64_t firstSeq;
    bool hole; // 1..100, gone
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class StationHistoryStart : public testing::TestWithParam<StartCase> {};

// Two recordings, records 0..99 and 100..199 (seqs 1..100 and 101..200), the first one removed
// once published.
TEST_P(StationHistoryStart, BeginsWhereAskedAndShowsWhatIsGoneAsAHole) {
    Lab lab({"lab1"});
    Station station(lab, "lab1");
    station.record(0, 100);
    station.record(100, 200, station.fileStartingWith(100));
    station.start();
    ASSERT_TRUE(
        testsupport::waitFor([&] { return station.publisher().acknowledged() == 200; }, Patience));
    ASSERT_TRUE(QFile::remove(QDir(station.folder()).filePath(station.fileStartingWith(0))));

    Told told;
    StationFeed feed(lab.viewer(), "lab1");
    feed.setConsumer(&told);
    StationFeed::Start start = GetParam().start;
    // The table cannot hold this time, as it depends on the station's t0. Record 150 has seq 151,
    // the first one expected, so the start time itself is included.
    if (start.kind == Kind::Since) start.sinceUtcMs = station.timeOf(150);
    ASSERT_TRUE(feed.start(start));
    ASSERT_TRUE(waitForSeq(told, 200));
    // Without the file name, record() would create the removed first recording anew.
    station.record(200, 210, station.fileStartingWith(100));
    ASSERT_TRUE(waitForSeq(told, 210));

    EXPECT_EQ(told.seqs, seqsFrom(GetParam().firstSeq, 210));
    expectRecordsOf(told, station);
    if (GetParam().hole) {
        ASSERT_EQ(told.holes.size(), 1u);
        EXPECT_EQ(told.holes[0].first, 1u);
        EXPECT_EQ(told.holes[0].last, 100u);
        EXPECT_EQ(told.holes[0].reason, Reason::Gone);
    } else {
        EXPECT_TRUE(told.holes.empty());
    }
}

// Only a start at seq 1 asks for the lost range by number and is told of the hole; "everything"
// means what is still there, from 101 on.
INSTANTIATE_TEST_SUITE_P(
    Starts, StationHistoryStart,
    testing::Values(StartCase{"current_recording", {Kind::Recording, 0, 0}, 101, false},
                    StartCase{"since_a_time", {Kind::Since, 0, 0}, 151, false},
                    StartCase{"from_a_seq", {Kind::Seq, 0, 120}, 120, false},
                    StartCase{"from_a_seq_gone", {Kind::Seq, 0, 1}, 101, true},
                    StartCase{"everything", {Kind::Everything, 0, 0}, 101, false}),
    [](const testing::TestParamInfo<StartCase>& i) { return i.param.name; });

} // namespace
