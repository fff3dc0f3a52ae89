// A viewer's feed against someone else on the broker: a real mosquitto, real stations where a
// station is needed, and the attacker a bare MQTT client that publishes what it likes on a
// station's topics and into the viewer's reply topic. Whatever it sends, the feed goes on with
// the station's own records, each seq once, and counts what it dropped.

#include "station/StationFeed.h"

#include "wire/RecordMessage.h"

#include "StationLab.h"

#include "RawMqttClient.h"
#include "Spin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using namespace stationlab;
using testsupport::RawMqttClient;
using Kind = StationFeed::Start::Kind;
using Reason = StationConsumer::HoleReason;

bool waitForSeq(const Told& told, std::uint64_t seq) {
    return testsupport::waitFor([&] { return told.last() >= seq; }, Patience) && told.last() == seq;
}

std::vector<std::uint64_t> seqsFrom(std::uint64_t first, std::uint64_t last,
                                    std::vector<std::uint64_t> without = {}) {
    std::vector<std::uint64_t> seqs;
    for (std::uint64_t s = first; s <= last; ++s)
        if (std::find(without.begin(), without.end(), s) == without.end()) seqs.push_back(s);
    return seqs;
}

StationFeed::Start everything() {
    StationFeed::Start s;
    s.kind = Kind::Everything;
    return s;
}

std::uint64_t dropped(const FeedJoin::Counts& c) {
    return c.malformed + c.stray + c.untrusted + c.unreadable + c.overflow;
}

// A station of someone else's making on an open broker: online by its retained status, its
// records published as the attacker likes, and no history.
class FakeStation : public RawMqttClient {
  public:
    FakeStation(const Lab& lab, std::string name)
        : RawMqttClient(lab.broker.port()), m_name(std::move(name)) {
        if (!publish("nivrec/" + m_name + "/status", "online", {{}, {}, true}))
            throw std::runtime_error("the broker did not take the fake station's status");
    }
    // Records first..last, with line i for seq i, each sent at once.
    void records(std::uint64_t first, std::uint64_t last) {
        for (std::uint64_t s = first; s <= last; ++s)
            sendRecord(recordPayload(s, 1797413400000 + static_cast<std::int64_t>(s), line(s)));
    }
    void sendRecord(const std::string& payload) { send("nivrec/" + m_name + "/records", payload); }
    static std::string line(std::uint64_t seq) {
        return "06/10/31/07, " + std::to_string(seq) + ".5, 1, 2";
    }

  private:
    std::string m_name;
};

// A feed that gave up asking the fake station's history and shows its live records.
void startLiveWithoutHistory(StationFeed& feed, Told& told) {
    feed.setConsumer(&told);
    feed.setHistoryTimeoutMs(200);
    ASSERT_TRUE(feed.start({}));
    ASSERT_TRUE(
        testsupport::waitFor([&] { return feed.state() == StationFeed::State::Live; }, Patience));
    EXPECT_EQ(feed.historyNotice(), "history unavailable: the station did not answer");
}

// What the attacks on a live feed start from: station lab1 with 50 records, and a feed that has
// them all and is live.
template <typename Param> class LiveStation : public testing::TestWithParam<Param> {
  protected:
    void SetUp() override {
        station.record(0, 50);
        station.start();
        feed.setConsumer(&told);
        ASSERT_TRUE(feed.start(everything()));
        ASSERT_TRUE(waitForSeq(told, 50));
        ASSERT_TRUE(testsupport::waitFor([&] { return feed.state() == StationFeed::State::Live; },
                                         Patience));
    }

    Lab lab{{"lab1"}, Lab::Access::Open};
    Station station{lab, "lab1"};
    Told told;
    StationFeed feed{lab.viewer(), "lab1"};
};

struct ForgedCase {
    const char* name;
    const char* count;
    bool readsRequests; // it reads the viewer's request, and so its correlation data
};

void PrintTo(const ForgedCase& c, std::ostream* os) {
    *os << c.name;
}

class ForgedAnswer : public testing::TestWithParam<ForgedCase> {};

// Answers into the viewer's reply topic whose header claims a huge count: the feed neither
// dies nor takes them, and the station's own answers still come through.
TEST_P(ForgedAnswer, IsDroppedAndTheStationsHistoryStillArrives) {
    Lab lab({"lab1"}, Lab::Access::Open);
    Station station(lab, "lab1");
    station.record(0, 50);
    station.start();
    ASSERT_TRUE(
        testsupport::waitFor([&] { return station.publisher().acknowledged() == 50; }, Patience));
    const std::string forged =
        std::string("{\"from\":1,\"count\":") + GetParam().count + ",\"next\":1,\"newest\":0}\n";
    RawMqttClient attacker(lab.broker.port());
    const bool readsRequests = GetParam().readsRequests;
    attacker.onMessage(
        [&forged, readsRequests](RawMqttClient& self, const RawMqttClient::Message& m) {
            self.send(m.responseTopic, forged, {{}, readsRequests ? m.correlation : "1", false});
        });
    ASSERT_TRUE(attacker.subscribe("nivrec/lab1/history"));

    Told told;
    StationFeed feed(lab.viewer(), "lab1");
    feed.setConsumer(&told);
    ASSERT_TRUE(feed.start(everything()));
    ASSERT_TRUE(waitForSeq(told, 50));
    ASSERT_TRUE(testsupport::waitFor([&] { return dropped(feed.counts()) > 0; }, Patience));
    station.record(50, 60);
    ASSERT_TRUE(waitForSeq(told, 60));
    EXPECT_EQ(told.seqs, seqsFrom(1, 60));
    EXPECT_TRUE(told.holes.empty());
    EXPECT_EQ(feed.counts().malformed + feed.counts().stray, dropped(feed.counts()));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ForgedAnswer,
    testing::Values(ForgedCase{"count_1e12_guessed_correlation", "1e12", false},
                    ForgedCase{"count_1e18_guessed_correlation", "1e18", false},
                    ForgedCase{"count_1e12_read_correlation", "1e12", true},
                    ForgedCase{"count_1e18_read_correlation", "1e18", true}),
    [](const testing::TestParamInfo<ForgedCase>& i) { return i.param.name; });

struct FarCase {
    const char* name;
    std::uint64_t seq;
};

void PrintTo(const FarCase& c, std::ostream* os) {
    *os << c.name;
}

class ForgedSeq : public LiveStation<FarCase> {};

// A record on the station's records topic with a seq the station never reached: it makes no
// hole, is never shown, and the station's next records follow as ever.
TEST_P(ForgedSeq, NeverStopsTheStationsRecords) {
    RawMqttClient attacker(lab.broker.port());
    ASSERT_TRUE(attacker.publish("nivrec/lab1/records",
                                 recordPayload(GetParam().seq, 1797413400000, "forged, 1, 2, 3")));
    ASSERT_TRUE(testsupport::waitFor([&] { return dropped(feed.counts()) == 1; }, Patience));
    station.record(50, 100);
    ASSERT_TRUE(waitForSeq(told, 100));
    EXPECT_EQ(told.seqs, seqsFrom(1, 100));
    EXPECT_TRUE(told.holes.empty());
    EXPECT_EQ(dropped(feed.counts()), 1u);
    EXPECT_EQ(feed.counts().malformed + feed.counts().untrusted, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Seqs, ForgedSeq,
    testing::Values(FarCase{"just_ahead", 1051}, FarCase{"past_the_bound", std::uint64_t{1} << 50},
                    FarCase{"two_to_the_62", std::uint64_t{1} << 62},
                    FarCase{"wrapping", std::numeric_limits<std::uint64_t>::max()}),
    [](const testing::TestParamInfo<FarCase>& i) { return i.param.name; });

// A history answer whose "gone" runs far past the newest seq it names itself: the hole ends at
// that newest, and the records after it show.
TEST(StationAttack, AGoneRangePastTheNewestIsClamped) {
    Lab lab({"lab1"}, Lab::Access::Open);
    Station station(lab, "lab1");
    station.record(0, 50);
    station.start();
    station.stopHistory(); // the attacker answers in its place
    RawMqttClient attacker(lab.broker.port());
    attacker.onMessage([](RawMqttClient& self, const RawMqttClient::Message& m) {
        self.send(m.responseTopic,
                  "{\"from\":1,\"count\":0,\"next\":1,\"newest\":50,\"gone\":[1," +
                      std::to_string(MaxSeq) + "]}",
                  {{}, m.correlation, false});
    });
    ASSERT_TRUE(attacker.subscribe("nivrec/lab1/history"));

    Told told;
    StationFeed feed(lab.viewer(), "lab1");
    feed.setConsumer(&told);
    ASSERT_TRUE(feed.start({}));
    ASSERT_TRUE(
        testsupport::waitFor([&] { return feed.state() == StationFeed::State::Live; }, Patience));
    station.record(50, 80);
    ASSERT_TRUE(waitForSeq(told, 80));
    EXPECT_EQ(told.seqs, seqsFrom(51, 80));
    ASSERT_EQ(told.holes.size(), 1u);
    EXPECT_EQ(told.holes[0].first, 1u);
    EXPECT_EQ(told.holes[0].last, 50u);
}

// Records behind a gap the station never answers for wait only up to a bound: then the gap is a
// hole and they follow, long before the request's own timeout.
TEST(StationAttack, RecordsBehindAGapNeverAnsweredAreBounded) {
    Lab lab({"fake"}, Lab::Access::Open);
    FakeStation fake(lab, "fake");
    Told told;
    StationFeed feed(lab.viewer(), "fake");
    startLiveWithoutHistory(feed, told);
    feed.setHistoryTimeoutMs(10 * 60 * 1000);
    fake.records(1, 10);
    ASSERT_TRUE(waitForSeq(told, 10));
    const std::uint64_t last = 12 + FeedJoin::Limits().maxWaiting + 2000;
    fake.records(12, last);
    ASSERT_TRUE(waitForSeq(told, last));
    EXPECT_EQ(told.seqs, seqsFrom(1, last, {11}));
    ASSERT_EQ(told.holes.size(), 1u);
    EXPECT_EQ(told.holes[0].first, 11u);
    EXPECT_EQ(told.holes[0].last, 11u);
    EXPECT_EQ(told.holes[0].reason, Reason::Unanswered);
    EXPECT_EQ(feed.counts().overflow, 0u);
}

struct LongCase {
    const char* name;
    std::size_t bytes;
};

void PrintTo(const LongCase& c, std::ostream* os) {
    *os << c.name;
}

class OverLongRecord : public LiveStation<LongCase> {};

TEST_P(OverLongRecord, IsACountedHole) {
    {
        RawMqttClient attacker(lab.broker.port());
        ASSERT_TRUE(
            attacker.publish("nivrec/lab1/records",
                             recordPayload(51, 1797413400000,
                                           "06/10/31/07, " + std::string(GetParam().bytes, 'x'))));
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return !told.holes.empty(); }, Patience));
    station.record(50, 60);
    ASSERT_TRUE(waitForSeq(told, 60));
    EXPECT_EQ(told.seqs, seqsFrom(1, 60, {51}));
    ASSERT_EQ(told.holes.size(), 1u);
    EXPECT_EQ(told.holes[0].first, 51u);
    EXPECT_EQ(told.holes[0].last, 51u);
    EXPECT_EQ(told.holes[0].reason, Reason::Unreadable);
    EXPECT_EQ(feed.counts().unreadable, 1u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, OverLongRecord,
                         testing::Values(LongCase{"past_a_record_line", 70000},
                                         LongCase{"fifty_megabytes", 50 << 20}),
                         [](const testing::TestParamInfo<LongCase>& i) { return i.param.name; });

struct Utf8Case {
    const char* name;
    std::string lineAndAfter; // what follows "line":" in the payload
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

class BrokenUtf8 : public testing::TestWithParam<Utf8Case> {};

// A lone UTF-8 lead byte right before the line's closing quote: the record is counted and
// dropped (the decoder reads nothing past the string), and the good ones after it still come.
TEST_P(BrokenUtf8, IsCountedAndStopsNothing) {
    Lab lab({"fake"}, Lab::Access::Open);
    FakeStation fake(lab, "fake");
    Told told;
    StationFeed feed(lab.viewer(), "fake");
    startLiveWithoutHistory(feed, told);
    fake.sendRecord("{\"seq\":1,\"time\":\"2026-12-16T09:30:00.000Z\",\"line\":\"" +
                    GetParam().lineAndAfter);
    fake.records(2, 3);
    ASSERT_TRUE(waitForSeq(told, 3));
    EXPECT_EQ(told.seqs, seqsFrom(2, 3));
    EXPECT_EQ(feed.counts().malformed, 1u);
}

INSTANTIATE_TEST_SUITE_P(Payloads, BrokenUtf8,
                         testing::Values(Utf8Case{"values_after", "ab\xc3\",\"values\":[1]}"},
                                         Utf8Case{"object_ends", "ab\xc3\"}"}),
                         [](const testing::TestParamInfo<Utf8Case>& i) { return i.param.name; });

// The station is offline as the viewer opens it with "everything": the feed says the history is
// unavailable and waits; once the station is back, every record it has arrives.
TEST(StationAttack, EverythingFromAStationOfflineAtTheStartArrivesOnceItIsBack) {
    Lab lab({"lab1"});
    Station station(lab, "lab1");
    station.record(0, 300);
    station.start();
    ASSERT_TRUE(
        testsupport::waitFor([&] { return station.publisher().acknowledged() == 300; }, Patience));
    station.stop();

    Told told;
    StationFeed feed(lab.viewer(), "lab1");
    feed.setConsumer(&told);
    feed.setHistoryTimeoutMs(1000);
    ASSERT_TRUE(feed.start(everything()));
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            return feed.historyNotice() ==
                   "history unavailable: the station is offline; asked again when it is back";
        },
        Patience));
    testsupport::spin(1500);
    EXPECT_TRUE(told.seqs.empty());

    station.start();
    station.record(300, 320);
    ASSERT_TRUE(waitForSeq(told, 320));
    EXPECT_EQ(told.seqs, seqsFrom(1, 320));
    EXPECT_TRUE(told.holes.empty());
    EXPECT_TRUE(feed.historyNotice().isEmpty());
}

} // namespace
