// Which Response Topics a station answers on: the reply space, and nothing else.

#include "publish/ReplySpace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The name doubles as the test's suffix, so it has to be unique in the list and hold only letters,
// digits and underscores.
struct TopicCase {
    const char* name;
    std::string topic;
    bool inReplySpace;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name for the parameter
// instead of dumping the struct's bytes.
void PrintTo(const TopicCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyTopic : public testing::TestWithParam<TopicCase> {};

TEST_P(ReplyTopic, LiesInTheReplySpaceOrNot) {
    EXPECT_EQ(isReplyTopic(GetParam().topic), GetParam().inReplySpace) << GetParam().topic;
}

// The prefix "nivrec-reply/v/" is 15 bytes, so MaxReplyTopicBytes - 15 more make a topic of
// exactly the bound and one more goes past it. The control byte and NUL cases give their lengths,
// 22 and 23. For the NUL this matters: without it the string would end at "nivrec-reply/viewer/c",
// an ordinary topic of the reply space, and the case would no longer test the NUL.
INSTANTIATE_TEST_SUITE_P(
    Topics, ReplyTopic,
    testing::Values(TopicCase{"a_viewers", "nivrec-reply/viewer/nivrec-view-12-1", true},
                    TopicCase{"deeper", "nivrec-reply/viewer/desk/3", true},
                    TopicCase{"at_the_bound",
                              "nivrec-reply/v/" + std::string(MaxReplyTopicBytes - 15, 'c'), true},
                    TopicCase{"past_the_bound",
                              "nivrec-reply/v/" + std::string(MaxReplyTopicBytes - 14, 'c'), false},
                    TopicCase{"a_stations_records", "nivrec/lab1/records", false},
                    TopicCase{"a_stations_status", "nivrec/lab1/status", false},
                    TopicCase{"elsewhere", "elsewhere", false},
                    TopicCase{"the_prefix_alone", "nivrec-reply/", false},
                    TopicCase{"a_user_alone", "nivrec-reply/viewer", false},
                    TopicCase{"an_empty_user", "nivrec-reply//c1", false},
                    TopicCase{"an_empty_last_level", "nivrec-reply/viewer/", false},
                    TopicCase{"a_plus", "nivrec-reply/+/c1", false},
                    TopicCase{"a_hash", "nivrec-reply/viewer/#", false},
                    TopicCase{"a_control_byte", std::string("nivrec-reply/viewer/c\x01", 22),
                              false},
                    TopicCase{"a_nul", std::string("nivrec-reply/viewer/c\0d", 23), false},
                    TopicCase{"a_prefix_lookalike", "nivrec-replyx/viewer/c1", false}),
    [](const testing::TestParamInfo<TopicCase>& i) { return i.param.name; });

} // namespace
