// Where the protocol's messages go, and which names may stand in a topic.

#include "wire/Topics.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct NameCase {
    const char* name;
    std::string station;
    bool valid;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class StationNames : public testing::TestWithParam<NameCase> {};

TEST_P(StationNames, AreOneTopicLevel) {
    EXPECT_EQ(validStation(GetParam().station), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    , StationNames,
    testing::Values(NameCase{"Plain", "lab1-ttyUSB0", true}, NameCase{"Utf8", "m\xc3\xbchle", true},
                    NameCase{"Longest", std::string(MaxStationBytes, 'a'), true},
                    NameCase{"TooLong", std::string(MaxStationBytes + 1, 'a'), false},
                    NameCase{"Empty", "", false}, NameCase{"Slash", "a/b", false},
                    NameCase{"Plus", "+", false}, NameCase{"Hash", "a#", false},
                    NameCase{"ControlByte", "a\tb", false}, NameCase{"Delete", "a\x7f", false}),
    [](const testing::TestParamInfo<NameCase>& p) { return std::string(p.param.name); });

struct TopicCase {
    const char* name;
    const char* topic;
    const char* station; // nullptr: not a station's topic
    StationTopic kind;
};

void PrintTo(const TopicCase& c, std::ostream* os) {
    *os << c.name;
}

class StationTopics : public testing::TestWithParam<TopicCase> {};

TEST_P(StationTopics, SplitIntoStationAndKind) {
    const TopicCase& c = GetParam();
    std::string_view station;
    StationTopic kind = StationTopic::Status;
    ASSERT_EQ(splitStationTopic(c.topic, station, kind), c.station != nullptr);
    if (c.station) {
        EXPECT_EQ(station, c.station);
        EXPECT_EQ(kind, c.kind);
    }
}

INSTANTIATE_TEST_SUITE_P(
    , StationTopics,
    testing::Values(TopicCase{"Records", "nivrec/lab/records", "lab", StationTopic::Records},
                    TopicCase{"Status", "nivrec/lab/status", "lab", StationTopic::Status},
                    TopicCase{"History", "nivrec/lab/history", "lab", StationTopic::History},
                    TopicCase{"OtherLeaf", "nivrec/lab/other", nullptr, StationTopic::Records},
                    TopicCase{"MoreLevels", "nivrec/lab/records/x", nullptr, StationTopic::Records},
                    TopicCase{"EmptyStation", "nivrec//records", nullptr, StationTopic::Records},
                    TopicCase{"OtherPrefix", "nivrec-reply/lab/records", nullptr,
                              StationTopic::Records},
                    TopicCase{"NoLeaf", "nivrec/lab", nullptr, StationTopic::Records}),
    [](const testing::TestParamInfo<TopicCase>& p) { return std::string(p.param.name); });

TEST(Topics, AreWrittenInOnePlace) {
    EXPECT_EQ(recordsTopic("lab"), "nivrec/lab/records");
    EXPECT_EQ(statusTopic("lab"), "nivrec/lab/status");
    EXPECT_EQ(historyTopic("lab"), "nivrec/lab/history");
    EXPECT_EQ(allRecordsTopics(), "nivrec/+/records");
    EXPECT_EQ(allStatusTopics(), "nivrec/+/status");
    EXPECT_EQ(replyTopic("viewer", "id7"), "nivrec-reply/viewer/id7");
    EXPECT_EQ(replyTopic("", "id7"), "nivrec-reply/anonymous/id7");
}

} // namespace
