// What a viewer's feed trusts and how it joins history to live records, as plain arithmetic:
// each case a script of what came (live records, answers, timeouts, the station's status, time
// passing) and what the consumer was told, what was asked and what was counted.
//
// Script steps, separated by ';':
//   live A[-B]          live records A..B        unreadable A   a record too long to read
//   answer from=F count=N newest=L [gone=A-B] [long=S]   the answer to the request in flight
//                       (records F..F+N-1; long=S: seq S's line is too long)
//   timeout | refuse | lost | subscribed | status online|offline | wait MS
// Told: seqs as ranges "1-3,5"; holes as "4-4G" (G gone, U unanswered, R unreadable).
// Asks: "recording", "since", "F-T" (a seq on to T), "F-" (no end).

#include "station/FeedJoin.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Kind = FeedJoin::Start::Kind;
using Reason = StationConsumer::HoleReason;

// Keeps what the join told as compact text, so that a case can compare all of it with one string.
// It judges nothing itself: a repeat or a step back starts a new run and so shows, e.g. 1, 2, 2, 3
// reads "1-2,2-3".
struct Told : StationConsumer {
    // Each pair is the first and last seq of a run, both included; a single seq has the two equal.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seqs; // runs
    std::string holes;
    void recordArrived(std::uint64_t seq, std::int64_t, std::string_view) override {
        // The empty check must come first, because back() on an empty vector is undefined. With
        // the last run at 1-3, seq 4 makes it 1-4 and seq 6 opens 6-6.
        if (!seqs.empty() && seqs.back().second + 1 == seq)
            seqs.back().second = seq;
        else
            seqs.emplace_back(seq, seq);
    }
    // Holes are written just as told, without joining neighbours: 4 and 5 told apart give
    // "4-4U,5-5U", not "4-5U", so a case also pins how the join cuts its holes. A single seq keeps
    // both ends here, unlike in seqText().
    void holeFound(std::uint64_t first, std::uint64_t last, Reason reason) override {
        if (!holes.empty()) holes += ',';
        // Whatever is neither Gone nor Unanswered becomes R, so a further reason would need its
        // own letter here to be told apart.
        holes += std::to_string(first) + "-" + std::to_string(last) +
                 (reason == Reason::Gone         ? "G"
                  : reason == Reason::Unanswered ? "U"
                                                 : "R");
    }
    std::string seqText() const {
        std::string text;
        for (const auto& [first, last] : seqs) {
            if (!text.empty()) text += ',';
            text += std::to_string(first);
            if (last != first) text += "-" + std::to_string(last);
        }
        return text;
    }
};

// Only a From request shows its seqs; for the other two kinds the text leaves out from and to, so
// a case cannot check them. From 4 to 5 gives "4-5", from 10 with no end gives "10-".
std::string askText(const FeedJoin::Ask& a) {
    switch (a.start) {
    case HistoryRequest::Start::Recording:
        return "recording";
    case HistoryRequest::Start::Since:
        return "since";
    case HistoryRequest::Start::From:
        break;
    }
    return std::to_string(a.from) + "-" + (a.to ? std::to_string(*a.to) : "");
}

// "7" gives {7, 7} and "4-5" gives {4, 5}: without a dash, find() returns npos and substr(0, npos)
// is the whole text. stoull throws where it finds no number, so "4-" or a missing word ends the
// case with an exception instead of passing as 0.
std::pair<std::uint64_t, std::uint64_t> range(const std::string& text) {
    const std::size_t dash = text.find('-');
    const std::uint64_t first = std::stoull(text.substr(0, dash));
    return {first, dash == std::string::npos ? first : std::stoull(text.substr(dash + 1))};
}

// The rows fill this struct by position, so the order of the fields is part of the table. seqs and
// holes are both strings: swapped in a row they still compile.
struct JoinCase {
    const char* name;
    FeedJoin::Start start;
    FeedJoin::Limits limits;
    std::string script;
    std::string seqs;
    std::string holes;
    // In the order sent, beginning with the request made before the first step. A request sent
    // again is listed again: the gap 4-5 timed out twice and asked a third time stands here three
    // times.
    std::vector<std::string> asks;
    FeedJoin::Counts counts;
    // Compared once, after the last step, so a problem that came and went is not seen. Offline
    // with three timeouts leaves the offline message; the same script going on to "status online"
    // and an answer ends with an empty one.
    std::string problem;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// JoinCase; without it a failing case would be printed as raw bytes.
void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs a script: after each step the join's wanted request is sent.
struct ScriptRun {
    // The whole script runs in the constructor, so the test can hold the finished run as const and
    // just read it. The body may use told and asks because members are built before it starts.
    explicit ScriptRun(const JoinCase& c) : join(c.limits), maxLine(c.limits.maxLineBytes) {
        // Set before begin(), so that nothing the join tells from its start on is missed.
        join.setConsumer(&told);
        join.begin(c.start, now);
        // The opening request goes out before any step, which is why a script may begin with
        // "answer", "timeout" or "refuse".
        askIfWanted();
        std::stringstream steps(c.script);
        std::string step;
        // The space after a ';' does no harm, since reading op skips it. An empty step between two
        // semicolons leaves op empty and fails as an unknown step.
        while (std::getline(steps, step, ';')) {
            std::stringstream words(step);
            std::string op;
            words >> op;
            if (op == "live") {
                std::string r;
                words >> r;
                const auto [first, last] = range(r);
                // The second condition ends the loop when s wraps. For "live 18446744073709551615"
                // s <= last holds for any s, but after one record ++s gives 0, which is below
                // first.
                for (std::uint64_t s = first; s <= last && s >= first; ++s)
                    join.live({s, 1000 + static_cast<std::int64_t>(s), "line"}, now);
            } else if (op == "unreadable") {
                std::uint64_t seq = 0;
                words >> seq;
                join.liveUnreadable(seq, now);
            } else if (op == "answer") {
                join.answered(page(words), now);
            } else if (op == "timeout") {
                // A timeout does not move the clock; only "wait" does. Scripts that need both the
                // missing answer and the passing time must have both steps.
                join.unanswered(now);
            } else if (op == "refuse") {
                // The reason given here comes back in the expected problem, "the station refused:
                // no recordings".
                join.refused("no recordings", now);
            } else if (op == "lost") {
                join.lost();
            } else if (op == "subscribed") {
                join.subscribed();
            } else if (op == "status") {
                std::string state;
                words >> state;
                // Any word but "online" counts as offline, a misspelt or missing one too.
                join.stationStatus(state == "online");
            } else if (op == "wait") {
                std::int64_t ms = 0;
                words >> ms;
                // Nothing tells the join that time has passed, and wanted() takes no time either.
                // It learns the new time from the next step that hands it now, so a "wait" needs
                // such a step after it to have an effect.
                now += ms;
            } else {
                // Does not stop the run: the remaining steps are still played, and the case fails
                // even if its results match.
                ADD_FAILURE() << "no such step: " << op;
            }
            // One look per step, not per record: "live 5-10" hands over all six records before a
            // request can go out, and a step adds at most one entry to asks.
            askIfWanted();
        }
    }
    // Builds the answer from the step's remaining words without checking it, so that a script can
    // make one that contradicts itself, such as from=1 count=2 newest=1, whose record 2 lies past
    // its newest.
    HistoryPage page(std::stringstream& words) {
        HistoryPage p;
        // 0 means that no line is too long, which works because the pages in the table start at 1
        // or later.
        std::uint64_t longSeq = 0;
        std::string word;
        while (words >> word) {
            const std::size_t eq = word.find('=');
            // A key that matches none of the names below is skipped without a failure, unlike an
            // unknown step, so a misspelt one leaves its field at the default.
            const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
            if (key == "from") p.from = std::stoull(value);
            if (key == "count") p.count = std::stoull(value);
            if (key == "newest") p.newest = std::stoull(value);
            if (key == "long") longSeq = std::stoull(value);
            if (key == "gone") {
                p.hasGone = true;
                std::tie(p.goneFirst, p.goneLast) = range(value);
            }
        }
        // Worked out after all words are read, so their order in the step does not matter. from=4
        // count=2 gives next 6 and the records 4 and 5; a script cannot set a next that disagrees
        // with the count.
        p.next = p.from + p.count;
        for (std::uint64_t s = p.from; s < p.from + p.count; ++s)
            p.records.push_back(
                {s, 1000 + static_cast<std::int64_t>(s),
                 s == longSeq ? std::string(maxLine + 1, 'x') : std::string("line")});
        return p;
    }
    // wanted() offers a request and asked() reports it as sent. The same value is written down and
    // handed back, so a following answer or timeout has a request to meet.
    void askIfWanted() {
        if (const std::optional<FeedJoin::Ask> a = join.wanted()) {
            asks.push_back(askText(*a));
            join.asked(*a);
        }
    }

    // Without a "wait" step this stays at 5000, so no stall time can run out in such a script.
    std::int64_t now = 5000;
    FeedJoin join;
    // Kept from the case's limits so that page() can make a line exactly one byte too long: a
    // limit of 10 gives 11 bytes.
    std::size_t maxLine;
    // The join was given this member's address, so a run must not be copied or moved: the new join
    // would go on telling the old run's consumer.
    Told told;
    std::vector<std::string> asks;
};

class FeedJoinScript : public testing::TestWithParam<JoinCase> {};

// The checks are all EXPECT, so one failing case shows every difference at once: what was told,
// asked and counted. The counts are compared one by one so that the failure names the one that is
// off.
TEST_P(FeedJoinScript, TellsAsksAndCounts) {
    const JoinCase& c = GetParam();
    const ScriptRun run(c);
    EXPECT_EQ(run.told.seqText(), c.seqs);
    EXPECT_EQ(run.told.holes, c.holes);
    EXPECT_EQ(run.asks, c.asks);
    const FeedJoin::Counts& counts = run.join.counts();
    EXPECT_EQ(counts.malformed, c.counts.malformed);
    EXPECT_EQ(counts.stray, c.counts.stray);
    EXPECT_EQ(counts.untrusted, c.counts.untrusted);
    EXPECT_EQ(counts.unreadable, c.counts.unreadable);
    EXPECT_EQ(counts.overflow, c.counts.overflow);
    EXPECT_EQ(run.join.historyProblem(), c.problem);
}

// seq matters to the rows only with Kind::Seq, where 10 makes the first request "10-"; the others
// leave it 0.
FeedJoin::Start from(Kind kind, std::uint64_t seq = 0) {
    FeedJoin::Start s;
    s.kind = kind;
    s.seq = seq;
    return s;
}

// maxAside is not among the parameters and keeps the default of FeedJoin::Limits; asideOf() is
// there to set it.
FeedJoin::Limits limits(std::size_t maxWaiting = 20000, std::uint64_t ahead = 1000000,
                        std::size_t trustRun = 16, std::int64_t stallMs = 30000,
                        std::size_t maxLine = 0xFFFF) {
    FeedJoin::Limits l;
    l.maxWaiting = maxWaiting;
    // How far a live seq may lie ahead and still count as a gap. After 1-3 with the bound at
    // 1000000, seq 1000 is asked for as "4-999", while 2000000 is held aside and the request is
    // "4-", with no end taken from the doubtful seq.
    l.aheadSeqs = ahead;
    // Works together with stallMs. With a run of 3 and 1000 ms, 500-502 wait aside after 1-3; once
    // 1000 ms have passed and 503 comes, they are believed and "4-499" is asked. A lone 500 is not
    // believed even after 5000 ms.
    l.trustRun = trustRun;
    l.stallMs = stallMs;
    l.maxLineBytes = maxLine;
    return l;
}

// The bound of 100 puts seq 5000 after 3 out of reach, so it goes aside. With room for 2, "live
// 5000-5002" counts one overflow, and the answer newest=3 then makes the other two untrusted.
FeedJoin::Limits asideOf(std::size_t maxAside) {
    FeedJoin::Limits l;
    l.maxAside = maxAside;
    l.aheadSeqs = 100;
    return l;
}

// Takes the counts in the order the rows write them; all five share a type, so a swapped pair
// compiles and only shows as a failing case.
FeedJoin::Counts counts(std::uint64_t malformed, std::uint64_t stray, std::uint64_t untrusted,
                        std::uint64_t unreadable, std::uint64_t overflow) {
    FeedJoin::Counts c;
    c.malformed = malformed;
    c.stray = stray;
    c.untrusted = untrusted;
    c.unreadable = unreadable;
    c.overflow = overflow;
    return c;
}

// The empty answer settles the opening request, so 1-3 are told at once and 4 is the next seq due.
// Rows wrap it in std::string before adding steps, since two char pointers cannot be added.
const char* const Live3 = "answer from=1 count=0 newest=0; live 1-3";
// Expected where three timeouts came in a row and the station was not known to be offline; after a
// single timeout the rows still expect no problem.
const std::string NotAnswered = "the station did not answer";

// The lambda at the end turns each row's name into a test name, so names must be unique and made
// of letters, digits and underscores. Some rows differ by little. With room for 5 waiting, "live
// 5; timeout; live 6-10" makes 4 a hole, as its request had already gone unanswered once; "live
// 5-10" without the timeout keeps the gap open, drops 10 as overflow and asks for it again with
// "10-".
INSTANTIATE_TEST_SUITE_P(
    Scripts, FeedJoinScript,
    testing::Values(
        JoinCase{"history_then_live",
                 from(Kind::Recording),
                 limits(),
                 "answer from=1 count=3 newest=3; live 4-6",
                 "1-6",
                 "",
                 {"recording"},
                 counts(0, 0, 0, 0, 0),
                 ""},
        JoinCase{"live_records_wait_for_the_history",
                 from(Kind::Everything),
                 limits(),
                 "live 5-7; answer from=1 count=4 newest=4",
                 "1-7",
                 "",
                 {"1-"},
                 counts(0, 0, 0, 0, 0),
                 ""},
        JoinCase{"more_pages_while_the_station_has_more",
                 from(Kind::Seq, 10),
                 limits(),
                 "answer from=10 count=5 newest=20; answer from=15 count=6 newest=20",
                 "10-20",
                 "",
                 {"10-", "15-"},
                 counts(0, 0, 0, 0, 0),
                 ""},
        JoinCase{"a_gap_is_asked_and_filled",
                 from(Kind::Recording),
                 limits(),
                 "answer from=1 count=0 newest=0; live 1-3; live 6-7; answer from=4 count=2 "
                 "newest=7",
                 "1-7",
                 "",
                 {"recording", "4-5"},
                 counts(0, 0, 0, 0, 0),
                 ""},
        JoinCase{"what_the_station_no_longer_has_is_a_hole",
                 from(Kind::Recording),
                 limits(),
                 "answer from=1 count=0 newest=0; live 1-3; live 6-7; answer from=6 count=0 "
                 "newest=7 gone=4-5",
                 "1-3,6-7",
                 "4-5G",
                 {"recording", "4-5"},
                 counts(0, 0, 0, 0, 0),
                 ""},
        JoinCase{"a_gap_unanswered_while_the_line_stands_still_is_a_hole",
                 from(Kind::Recording),
                 limits(),
                 "answer from=1 count=0 newest=0; live 1-3; live 6-7; timeout; timeout; timeout",
                 "1-3,6-7",
                 "4-5U",
                 {"recording", "4-5", "4-5", "4-5"},
                 counts(0, 0, 0, 0, 0),
                 NotAnswered.c_str()},
        JoinCase{"a_seq_just_ahead_is_refuted_by_the_stations_newest",
                 from(Kind::Recording),
                 limits(),
                 std::string(Live3) + "; live 1000; answer from=4 count=0 newest=3; "
                                      "live 4-5",
                 "1-5",
                 "",
                 {"recording", "4-999"},
                 counts(0, 0, 1, 0, 0),
                 ""},
        JoinCase{"a_seq_past_the_bound_is_held_aside_then_refuted",
                 from(Kind::Recording),
                 limits(),
                 std::string(Live3) + "; live 2000000; answer from=4 count=0 newest=3; "
                                      "live 4-5",
                 "1-5",
                 "",
                 {"recording", "4-"},
                 counts(0, 0, 1, 0, 0),
                 ""},
        JoinCase{"seqs_no_station_reaches_are_malformed",
                 from(Kind::Recording),
                 limits(),
                 std::string(Live3) +
                     "; live 9007199254740993; live 18446744073709551615; live 0; live 4",
                 "1-4",
                 "",
                 {"recording"},
                 counts(3, 0, 0, 0, 0),
                 ""},
        JoinCase{"a_station_far_on_is_trusted_once_it_says_so",
                 from(Kind::Recording),
                 limits(),
                 "live 5000000-5000002; answer from=4999990 count=10 newest=5000002",
                 "4999990-5000002",
                 "",
                 {"recording"},
                 counts(0, 0, 0, 0, 0),
                 ""},
        JoinCase{"what_waited_below_a_line_that_went_on_was_not_the_stations",
                 from(Kind::Recording),
                 limits(),
                 std::string(Live3) + "; live 10; live 4-5; timeout",
                 "1-5",
                 "",
                 {"recording", "4-9"},
                 counts(0, 0, 1, 0, 0),
                 ""},
        JoinCase{"a_gone_range_past_the_newest_is_clamped",
                 from(Kind::Recording),
                 limits(),
                 "answer from=1 count=0 newest=50 gone=1-4611686018427387903; live 51-52",
                 "51-52",
                 "1-50G",
                 {"recording"},
                 counts(0, 0, 0, 0, 0),
                 ""},
        JoinCase{"a_gone_range_into_the_page_is_clamped",
                 from(Kind::Recording),
                 limits(),
                 std::string(Live3) + "; live 8; answer from=6 count=2 newest=8 gone=4-100",
                 "1-3,6-8",
                 "4-5G",
                 {"recording", "4-7"},
                 counts(0, 0, 0, 0, 0),
                 ""},
        JoinCase{"past_the_bound_behind_an_unanswered_gap_the_gap_is_a_hole",
                 from(Kind::Recording),
                 limits(5),
                 std::string(Live3) + "; live 5; timeout; live 6-10",
                 "1-3,5-10",
                 "4-4U",
                 {"recording", "4-4", "4-4"},
                 counts(0, 0, 0, 0, 0),
                 ""},
        JoinCase{"past_the_bound_while_the_history_answers_the_newest_are_asked_again",
                 from(Kind::Recording),
                 limits(5),
                 std::string(Live3) + "; live 5-10; answer from=4 count=1 newest=10; answer "
                                      "from=10 count=1 newest=10",
                 "1-10",
                 "",
                 {"recording", "4-4", "10-"},
                 counts(0, 0, 0, 0, 1),
                 ""},
        JoinCase{"an_unreadable_live_record_is_a_hole",
                 from(Kind::Recording),
                 limits(),
                 std::string(Live3) + "; unreadable 4; live 5",
                 "1-3,5",
                 "4-4R",
                 {"recording"},
                 counts(0, 0, 0, 1, 0),
                 ""},
        JoinCase{"an_over_long_line_in_a_page_is_a_hole",
                 from(Kind::Everything),
                 limits(20000, 1000000, 16, 30000, 10),
                 "answer from=1 count=4 newest=4 long=2",
                 "1,3-4",
                 "2-2R",
                 {"1-"},
                 counts(0, 0, 0, 1, 0),
                 ""},
        JoinCase{"offline_at_the_start_it_waits_for_the_station",
                 from(Kind::Everything),
                 limits(),
                 "status offline; timeout; timeout; timeout; wait 60000; status online; answer "
                 "from=1 count=2 newest=2",
                 "1-2",
                 "",
                 {"1-", "1-", "1-", "1-"},
                 counts(0, 0, 0, 0, 0),
                 ""},
        JoinCase{"still_offline_it_says_so",
                 from(Kind::Everything),
                 limits(),
                 "status offline; timeout; timeout; timeout",
                 "",
                 "",
                 {"1-", "1-", "1-"},
                 counts(0, 0, 0, 0, 0),
                 "the station is offline; asked again when it is back"},
        JoinCase{"without_history_everything_before_the_first_live_record_is_a_hole",
                 from(Kind::Everything),
                 limits(),
                 "status online; timeout; timeout; timeout; live 7-9",
                 "7-9",
                 "1-6U",
                 {"1-", "1-", "1-"},
                 counts(0, 0, 0, 0, 0),
                 NotAnswered.c_str()},
        JoinCase{"a_refusal_ends_the_asking_at_once",
                 from(Kind::Recording),
                 limits(),
                 "refuse; live 3-4",
                 "3-4",
                 "",
                 {"recording"},
                 counts(0, 0, 0, 0, 0),
                 "the station refused: no recordings"},
        JoinCase{"an_answer_to_no_request_is_stray",
                 from(Kind::Recording),
                 limits(),
                 "answer from=1 count=0 newest=0; answer from=1 count=0 newest=0",
                 "",
                 "",
                 {"recording"},
                 counts(0, 1, 0, 0, 0),
                 ""},
        JoinCase{"an_answer_that_contradicts_itself_leaves_the_request_open",
                 from(Kind::Everything),
                 limits(),
                 "answer from=1 count=2 newest=1; answer from=1 count=2 newest=2",
                 "1-2",
                 "",
                 {"1-"},
                 counts(1, 0, 0, 0, 0),
                 ""},
        JoinCase{"after_a_reconnection_what_went_by_is_asked",
                 from(Kind::Recording),
                 limits(),
                 std::string(Live3) + "; lost; subscribed; answer from=4 count=2 newest=5",
                 "1-5",
                 "",
                 {"recording", "4-"},
                 counts(0, 0, 0, 0, 0),
                 ""},
        JoinCase{"a_run_held_aside_is_trusted_once_the_line_stood_still",
                 from(Kind::Recording),
                 limits(20000, 100, 3, 1000),
                 "status online; timeout; timeout; timeout; live 1-3; live 500-502; timeout; "
                 "wait 1000; live 503; timeout",
                 "1-3,500-503",
                 "4-499U",
                 {"recording", "recording", "recording", "4-", "4-499"},
                 counts(0, 0, 0, 0, 0),
                 NotAnswered.c_str()},
        JoinCase{"a_lone_seq_held_aside_is_never_trusted",
                 from(Kind::Recording),
                 limits(20000, 100, 3, 1000),
                 "status online; timeout; timeout; timeout; live 1-3; live 500; timeout; wait "
                 "5000; live 4",
                 "1-4",
                 "",
                 {"recording", "recording", "recording", "4-"},
                 counts(0, 0, 0, 0, 0),
                 NotAnswered.c_str()},
        JoinCase{"records_held_aside_are_bounded",
                 from(Kind::Recording),
                 asideOf(2),
                 std::string(Live3) + "; live 5000-5002; answer from=4 count=0 newest=3",
                 "1-3",
                 "",
                 {"recording", "4-"},
                 counts(0, 0, 2, 0, 1),
                 ""},
        JoinCase{"repeats_are_told_once",
                 from(Kind::Recording),
                 limits(),
                 std::string(Live3) + "; live 2-3; live 4",
                 "1-4",
                 "",
                 {"recording"},
                 counts(0, 0, 0, 0, 0),
                 ""}),
    [](const testing::TestParamInfo<JoinCase>& i) { return i.param.name; });

} // namespace
