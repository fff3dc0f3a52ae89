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

// Which Response Topics a station answers on: the reply space, and nothing else.
struct ReplyCase {
    const char* name;
    std::string topic;
    bool inReplySpace;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyTopic : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTopic, LiesInTheReplySpaceOrNot) {
    EXPECT_EQ(isReplyTopic(GetParam().topic), GetParam().inReplySpace) << GetParam().topic;
}

INSTANTIATE_TEST_SUITE_P(
    Topics, ReplyTopic,
    testing::Values(ReplyCase{"a_viewers", "nivrec-reply/viewer/nivrec-view-12-1", true},
                    ReplyCase{"deeper", "nivrec-reply/viewer/desk/3", true},
                    ReplyCase{"at_the_bound",
                              "nivrec-reply/v/" + std::string(MaxReplyTopicBytes - 15, 'c'), true},
                    ReplyCase{"past_the_bound",
                              "nivrec-reply/v/" + std::string(MaxReplyTopicBytes - 14, 'c'), false},
                    ReplyCase{"a_stations_records", "nivrec/lab1/records", false},
                    ReplyCase{"a_stations_status", "nivrec/lab1/status", false},
                    ReplyCase{"elsewhere", "elsewhere", false},
                    ReplyCase{"the_prefix_alone", "nivrec-reply/", false},
                    ReplyCase{"a_user_alone", "nivrec-reply/viewer", false},
                    ReplyCase{"an_empty_user", "nivrec-reply//c1", false},
                    ReplyCase{"an_empty_last_level", "nivrec-reply/viewer/", false},
                    ReplyCase{"a_plus", "nivrec-reply/+/c1", false},
                    ReplyCase{"a_hash", "nivrec-reply/viewer/#", false},
                    ReplyCase{"a_control_byte", std::string("nivrec-reply/viewer/c\x01", 22),
                              false},
                    ReplyCase{"a_nul", std::string("nivrec-reply/viewer/c\0d", 23), false},
                    ReplyCase{"a_prefix_lookalike", "nivrec-replyx/viewer/c1", false}),
    [](const testing::TestParamInfo<ReplyCase>& i) { return i.param.name; });

} // namespace
