// The history server's waiting requests, in turns per requester: each case a script of requests
// pushed (a letter: its requester) and taken ("-"), and which came out, in what order, and what
// was dropped.

#include "publish/HistoryQueue.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

struct QueueCase {
    const char* name;
    // How many requests of one requester may wait; further ones from it are dropped until one is
    // taken.
    std::size_t perRequester;
    std::size_t total;
    const char* script;
    const char* served; // each request as its requester and its number among that one's
    HistoryQueue::Counts counts;
};

void PrintTo(const QueueCase& c, std::ostream* os) {
    *os << c.name;
}

class HistoryQueueScript : public testing::TestWithParam<QueueCase> {};

TEST_P(HistoryQueueScript, ServesInTurnsWithinItsBounds) {
    const QueueCase& c = GetParam();
    HistoryQueue::Limits limits;
    limits.perRequester = c.perRequester;
    limits.total = c.total;
    HistoryQueue queue(limits);
    // Counts each push, also those the queue drops, so a request keeps its number and a dropped
    // one shows as a gap in what was served.
    std::map<std::string, int> sent;
    std::string served;
    std::stringstream steps(c.script);
    std::string step;
    while (steps >> step) {
        if (step == "-") {
            const std::optional<HistoryQueue::Request> r = queue.pop();
            ASSERT_TRUE(r) << "nothing waits at a take";
            served += (served.empty() ? "" : " ") + r->payload;
            // Payload, topic and correlation are all made from the same letter, so a request whose
            // parts were mixed up with another's fails here.
            EXPECT_EQ(r->payload.substr(0, 1), r->responseTopic);
            EXPECT_EQ(r->correlation, "c" + r->payload);
        } else {
            const std::string payload = step + std::to_string(++sent[step]);
            queue.push({payload, step, "c" + payload});
        }
        // Checked after each step, as a queue overfilled by a push could be back within its bound
        // at the end.
        EXPECT_LE(queue.size(), c.total);
    }
    EXPECT_EQ(served, c.served);
    EXPECT_EQ(queue.counts().requesterFull, c.counts.requesterFull);
    EXPECT_EQ(queue.counts().displaced, c.counts.displaced);
    EXPECT_EQ(queue.counts().queueFull, c.counts.queueFull);
}

HistoryQueue::Counts dropped(std::uint64_t requesterFull, std::uint64_t displaced,
                             std::uint64_t queueFull) {
    HistoryQueue::Counts c;
    c.requesterFull = requesterFull;
    c.displaced = displaced;
    c.queueFull = queueFull;
    return c;
}

// In the flood case A1 and A2 wait while A3 and A4 are refused, so two drops. With all four places
// held by A, B's request pushes out A4, leaving A1 B1 A2 A3. With two places held by A and B, one
// each, no line is longer than the newcomer's would be, so C is dropped. Where B comes back after
// its turn, A2 is already waiting and goes first.
INSTANTIATE_TEST_SUITE_P(
    Scripts, HistoryQueueScript,
    testing::Values(QueueCase{"one_requester_in_order", 4, 64, "A A A - - -", "A1 A2 A3",
                              dropped(0, 0, 0)},
                    QueueCase{"requesters_take_turns", 4, 64, "A A A B - - - -", "A1 B1 A2 A3",
                              dropped(0, 0, 0)},
                    QueueCase{"a_flood_waits_at_most_its_bound", 2, 64, "A A A A B - - -",
                              "A1 B1 A2", dropped(2, 0, 0)},
                    QueueCase{"a_newcomer_takes_the_place_of_the_longest_ones_newest", 4, 4,
                              "A A A A B - - - -", "A1 B1 A2 A3", dropped(0, 1, 0)},
                    QueueCase{"among_equals_the_newcomer_is_dropped", 4, 2, "A B C - -", "A1 B1",
                              dropped(0, 0, 1)},
                    QueueCase{"a_requester_served_goes_to_the_back", 4, 64, "A A B - - B - -",
                              "A1 B1 A2 B2", dropped(0, 0, 0)},
                    QueueCase{"a_requester_emptied_comes_back_as_new", 4, 64, "A - A B - -",
                              "A1 A2 B1", dropped(0, 0, 0)}),
    [](const testing::TestParamInfo<QueueCase>& i) { return i.param.name; });

} // namespace
