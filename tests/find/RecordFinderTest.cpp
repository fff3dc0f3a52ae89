/*
 * Checks searching and counting in the lines as a view shows them, with or without the stamp and
 * the arrival time. A RecordStore holds the records, a RecordList decides how they are shown, and
 * a RecordFinder walks the list with the matcher it was given. Counting and searching can stop
 * after a block and go on later, and records may arrive in between; several tests append at just
 * that point. The count is tied to the matcher and to the way lines are shown, so a change to the
 * list calls for restart().
 */
#include "find/RecordFinder.h"
#include "find/RecordMatcher.h"
#include "store/RecordList.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Readable failures.
void PrintTo(const RecordFinder::Match& m, std::ostream* os) {
    *os << "{record " << m.record << ", " << m.start << ".." << m.end << "}";
}

namespace {

using Match = RecordFinder::Match;
using Syntax = RecordMatcher::Syntax;

// Short lines: "1234.567, 12.3456, 45.3015" (the full line from column 13 on).
const std::vector<std::string> Lines = {
    "06/10/31/07, 1234.567, 12.3456, 45.3015",
    "06/10/31/08, 0.001, 0.0000, 1.0000",
    "06/10/31/09, 1234.500, 12.3456, 45.3015",
    "06/10/31/10, Temp\xE9rature, \xC8ve, 45.3015",
};
// Arrival times whose shown prefix ends in ".123, " in any time zone.
constexpr std::int64_t ArrivalMs = 1'800'000'000'123;

// Bits to be joined with |. With none set, a row searches forward for plain text, with case
// matched, in short lines without arrival times.
enum Flag : unsigned {
    Regex = 1,        // the pattern is a regular expression
    AnyCase = 2,      // match case off
    FullLines = 4,    // View Extra on
    ArrivalTimes = 8, // arrival times shown
    Backward = 16,    // previous() instead of next()
};

struct FindCase {
    const char* name;
    QString pattern;
    unsigned flags;
    std::size_t fromRecord;
    // The start column of the current match. The search looks strictly past it, so from 0 a match
    // at column 0 is passed over, and -1 is needed to find it.
    int fromColumn;
    std::optional<Match> expected;
    // All matches in all the lines, wherever the search began.
    std::size_t total;
};

std::ostream& operator<<(std::ostream& os, const FindCase& c) {
    return os << c.name;
}

class Find : public testing::TestWithParam<FindCase> {};

TEST_P(Find, GoesToTheExpectedMatchAndCountsThemAll) {
    const FindCase& c = GetParam();
    RecordStore store;
    RecordList list(store);
    for (const std::string& line : Lines)
        store.append(line, ArrivalMs);
    // The way lines are shown is set before the finder gets its matcher, so no count exists yet
    // that the change could make stale.
    if (c.flags & FullLines) list.setFullLines(true);
    list.setArrivalTimesShown(c.flags & ArrivalTimes);

    RecordFinder finder(list);
    finder.setMatcher(RecordMatcher(c.pattern,
                                    c.flags & Regex ? Syntax::RegularExpression : Syntax::PlainText,
                                    !(c.flags & AnyCase)));
    ASSERT_TRUE(finder.matcher().isValid()) << finder.matcher().errorText().toStdString();
    // Columns refer to the line as shown. "1234" is at column 0 of the short line, at 13 with the
    // stamp and at 25 after an arrival time.
    const std::optional<Match> found = c.flags & Backward
                                           ? finder.previous(c.fromRecord, c.fromColumn)
                                           : finder.next(c.fromRecord, c.fromColumn);
    EXPECT_EQ(found, c.expected);
    // The callback says when to stop. As it never does, one call counts everything and returns
    // true.
    EXPECT_TRUE(finder.countStep([] { return false; }));
    EXPECT_EQ(finder.matchCount(), c.total);
}

const std::optional<Match> None;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Searches, Find, testing::Values(
    FindCase{"NextGoesOnInTheSameLine", "12", 0, 0, 0, Match{0, 10, 12}, 4},
    FindCase{"NextWrapsAroundToTheFirstMatch", "1234", 0, 2, 0, Match{0, 0, 4}, 2},
    FindCase{"PreviousGoesBackInTheSameLine", "12", Backward, 0, 10, Match{0, 0, 2}, 4},
    FindCase{"PreviousWrapsAroundToTheLastMatch", "1234", Backward, 0, 0, Match{2, 0, 4}, 2},
    FindCase{"TheOnlyMatchWrapsToItself", "0.001", 0, 1, 0, Match{1, 0, 5}, 1},
    FindCase{"NoMatch", "99", 0, 0, -1, None, 0},
    FindCase{"MatchesDoNotOverlap", "00", 0, 0, -1, Match{1, 2, 4}, 6},
    FindCase{"RegularExpression", "\\d{4}\\.50\\d", Regex, 0, -1, Match{2, 0, 8}, 1},
    FindCase{"RegexBackReference", "(\\d)\\1\\1\\1", Regex, 0, -1, Match{1, 9, 13}, 2},
    FindCase{"RegexCaretAnchorsAtEachLineStart", "^0\\.", Regex, 0, -1, Match{1, 0, 2}, 1},
    FindCase{"RegexDollarAnchorsAtEachLineEnd", "5$", Regex | Backward, 0, 0, Match{3, 24, 25}, 3},
    FindCase{"RegexNeverSpansTwoLines", "5\\s+0\\.", Regex, 0, -1, None, 0},
    FindCase{"EmptyRegexMatchesAreNoMatches", "x*", Regex, 0, -1, None, 0},
    FindCase{"MatchCaseKeepsLatin1CaseApart", QString::fromLatin1("\xC8VE"), 0, 0, -1, None, 0},
    FindCase{"AnyCaseFoldsLatin1Letters", QString::fromLatin1("\xC8VE"), AnyCase, 0, -1, Match{3, 13, 16}, 1},
    FindCase{"AnyCaseFoldsThePatternToo", QString::fromLatin1("tEMP\xC9RATURE"), AnyCase, 0, -1, Match{3, 0, 11}, 1},
    FindCase{"RegexAnyCase", "TEMP.RATURE", Regex | AnyCase, 0, -1, Match{3, 0, 11}, 1},
    FindCase{"RegexMatchCaseKeepsLatin1CaseApart", QString::fromLatin1("\xE8ve"), Regex, 0, -1, None, 0},
    FindCase{"RegexAnyCaseFoldsLatin1Letters", QString::fromLatin1("\xE8VE"), Regex | AnyCase, 0, -1, Match{3, 13, 16}, 1},
    FindCase{"RegexCodePointsAreLatin1Bytes", "\\xC8ve", Regex, 0, -1, Match{3, 13, 16}, 1},
    FindCase{"RegexOutsideLatin1MatchesNothing", QString::fromUtf8("\xE6\xB8\xA9"), Regex, 0, -1, None, 0},
    FindCase{"AnEmptyAlternativeGivesWayToALongerOne", "|45", Regex, 0, -1, Match{0, 14, 16}, 5},
    FindCase{"TextOutsideLatin1MatchesNothing", QString::fromUtf8("\xE6\xB8\xA9"), 0, 0, -1, None, 0},
    FindCase{"ShortLinesHideTheStamp", "31/08", 0, 0, -1, None, 0},
    FindCase{"FullLinesShowTheStamp", "31/08", FullLines, 0, -1, Match{1, 6, 11}, 1},
    FindCase{"FullLinesShiftTheColumns", "1234", FullLines, 0, -1, Match{0, 13, 17}, 2},
    FindCase{"ArrivalTimesAreSearched", "123, 1234", ArrivalTimes, 0, -1, Match{0, 20, 29}, 2},
    FindCase{"ArrivalTimesShiftTheColumns", "1234", ArrivalTimes | Backward, 3, 0, Match{2, 25, 29}, 2}),
    [](const testing::TestParamInfo<FindCase>& row) { return std::string(row.param.name); });
// clang-format on

TEST(RecordMatcher, ABadRegularExpressionSaysWhyAndMatchesNothing) {
    RecordStore store;
    RecordList list(store);
    store.append(Lines[0]);
    // The position named in the error is 3, the end of the pattern, where the closing parenthesis
    // is missed.
    const RecordMatcher matcher("(12", Syntax::RegularExpression, true);
    EXPECT_FALSE(matcher.isValid());
    EXPECT_TRUE(matcher.matchesNothing());
    EXPECT_TRUE(matcher.errorText().contains("missing closing parenthesis"))
        << matcher.errorText().toStdString();
    EXPECT_TRUE(matcher.errorText().contains("position 3")) << matcher.errorText().toStdString();
    EXPECT_EQ(matcher.count(list, 0, list.count()), 0u);
}

// The matcher formats the arrival times itself, once a second; they read as the view's.
TEST(RecordMatcher, SearchesTheArrivalTimesAsTheViewShowsThem) {
    RecordStore store;
    RecordList list(store);
    // The steps cross the places where a text kept for one second could go wrong. ArrivalMs ends
    // in .123, so + 876 is .999 of the same second and + 877 is .000 of the next. Then come a
    // later minute, a step back in time and a later day. -1 belongs to the second before 0,
    // although -1 / 1000 is 0 in C++.
    const std::int64_t times[] = {ArrivalMs,
                                  ArrivalMs + 1,
                                  ArrivalMs + 876,
                                  ArrivalMs + 877,
                                  ArrivalMs + 61000,
                                  ArrivalMs - 5000,
                                  0,
                                  -1,
                                  ArrivalMs + 86'400'000};
    for (const std::int64_t t : times)
        store.append(Lines[0], t);
    list.setArrivalTimesShown(true);
    for (std::size_t i = 0; i < store.count(); ++i) {
        std::string shown;
        list.appendShownLine(i, shown);
        // The whole shown line is the pattern, and the records differ only in their times, so a
        // time formatted differently leaves the record without a match. The line is ASCII, so
        // reading it as UTF-8 changes nothing.
        const RecordMatcher matcher(QString::fromStdString(shown), Syntax::PlainText, true);
        std::vector<Match> found;
        matcher.scan(list, 0, list.count(), [&](std::size_t r, int s, int e) {
            found.push_back(Match{r, s, e});
            // True asks scan to go on, so a second, unwanted match would be collected too.
            return true;
        });
        EXPECT_EQ(found, (std::vector<Match>{Match{i, 0, static_cast<int>(shown.size())}}))
            << shown;
    }
}

// A full line whose short form holds "needle" when n is a multiple of 7.
std::string lineOf(std::size_t n) {
    return "06/10/31/07, " + std::to_string(n) + (n % 7 == 0 ? ", needle" : ", hay");
}

std::size_t needlesBelow(std::size_t n) {
    // Rounds n / 7 up, because record 0 holds a needle as well: 1 to 7 records give 1, 8 records
    // give 2, and none give 0.
    return (n + 6) / 7;
}

TEST(RecordFinder, CountsInStepsAndCountsRecordsArrivingMeanwhile) {
    RecordStore store;
    RecordList list(store);
    std::size_t n = 0;
    // Two full blocks and a part of a third, so that a single step leaves something to count.
    for (; n < 2 * RecordFinder::BlockRecords + 100; ++n)
        store.append(lineOf(n));
    RecordFinder finder(list);
    finder.setMatcher(RecordMatcher("needle", Syntax::PlainText, true));

    EXPECT_FALSE(finder.countStep([] { return true; })); // one block, then stop
    EXPECT_EQ(finder.countedRecords(), RecordFinder::BlockRecords);
    EXPECT_EQ(finder.matchCount(), needlesBelow(RecordFinder::BlockRecords));
    // Lies in the second block, which is not counted yet. Its number would depend on the matches
    // before it, so there is none to give.
    const Match beyond{RecordFinder::BlockRecords + 3, 0, 0};
    EXPECT_FALSE(finder.indexOf(beyond).has_value());

    for (; n < 3 * RecordFinder::BlockRecords + 10; ++n)
        store.append(lineOf(n));
    EXPECT_TRUE(finder.countStep([] { return false; }));
    EXPECT_EQ(finder.matchCount(), needlesBelow(n));

    // The limit is worked out once, before n starts to grow.
    for (const std::size_t stop = n + 20; n < stop; ++n) // after it caught up
        store.append(lineOf(n));
    EXPECT_FALSE(finder.caughtUp());
    EXPECT_TRUE(finder.countStep([] { return false; }));
    EXPECT_EQ(finder.matchCount(), needlesBelow(n));

    list.setFullLines(true); // View Extra: the stamps can match now
    // The list has changed how lines read, so the old count no longer holds. The stamps contain no
    // needle, hence the same total again.
    finder.restart();
    EXPECT_TRUE(finder.countStep([] { return false; }));
    EXPECT_EQ(finder.matchCount(), needlesBelow(n));
    // A new matcher starts the count over without a restart(). Each stamp holds "31/07" once, so
    // there is one match for each record.
    finder.setMatcher(RecordMatcher("31/07", Syntax::PlainText, true));
    EXPECT_TRUE(finder.countStep([] { return false; }));
    EXPECT_EQ(finder.matchCount(), n);
}

// Searches one block per step, as the find bar does in its time budget.
std::optional<Match> inSteps(const RecordFinder& finder, RecordFinder::Search search) {
    for (;;) {
        const std::optional<Match> m = finder.proceed(search, [] { return true; });
        if (m || search.done) return m;
    }
}

TEST(RecordFinder, ASearchInStepsFindsRecordsArrivingMeanwhile) {
    RecordStore store;
    RecordList list(store);
    for (std::size_t n = 0; n < 3 * RecordFinder::BlockRecords; ++n)
        store.append("06/10/31/07, hay");
    RecordFinder finder(list);
    finder.setMatcher(RecordMatcher("needle", Syntax::PlainText, true));
    RecordFinder::Search search = finder.startPrevious(2 * RecordFinder::BlockRecords, 0);
    EXPECT_EQ(finder.proceed(search, [] { return true; }), std::nullopt);
    EXPECT_FALSE(search.done);
    store.append("06/10/31/07, needle"); // after the store's end this search wraps to
    // The new record comes after the end that was fixed when the search started, so going backward
    // around the store does not meet it.
    EXPECT_EQ(inSteps(finder, search), std::nullopt);

    search = finder.startNext(5, 0);
    EXPECT_EQ(finder.proceed(search, [] { return true; }), std::nullopt);
    store.append("06/10/31/07, needle");
    // A forward search runs on to records at the end. It stops at the first needle, record 3 *
    // BlockRecords, and not at the one just appended after it.
    EXPECT_EQ(inSteps(finder, search), (Match{3 * RecordFinder::BlockRecords, 0, 6}));
}

// next() and previous() skip the blocks the count found empty; with or without a count,
// they visit the same matches, and each match's number follows the count.
TEST(RecordFinder, WalksEveryMatchInOrderBothWaysWithOrWithoutACount) {
    RecordStore store;
    RecordList list(store);
    const std::size_t total = 3 * RecordFinder::BlockRecords;
    // Two neighbouring records, one in the third block and the very last one. The second block
    // holds nothing, so a search with a count can skip it.
    const std::vector<std::size_t> holders = {5, 6, RecordFinder::BlockRecords * 2 + 1, total - 1};
    for (std::size_t i = 0; i < total; ++i) {
        const bool holds = std::find(holders.begin(), holders.end(), i) != holders.end();
        store.append(holds ? "06/10/31/07, x, needle, needle" : "06/10/31/07, hay");
    }
    std::vector<Match> expected;
    for (const std::size_t r : holders) {
        // In the short line "x, needle, needle" the matches start at 3 and 11; two in a record
        // test going on within the same line.
        expected.push_back(Match{r, 3, 9});
        expected.push_back(Match{r, 11, 17});
    }
    // The run without a count has to look through the blocks, so it checks the same order without
    // any skipping.
    for (const bool counted : {false, true}) {
        SCOPED_TRACE(counted ? "counted" : "not counted");
        RecordFinder finder(list);
        finder.setMatcher(RecordMatcher("needle", Syntax::PlainText, true));
        if (counted) {
            ASSERT_TRUE(finder.countStep([] { return false; }));
            EXPECT_EQ(finder.matchCount(), expected.size());
        }
        std::optional<Match> m = finder.next(0, -1);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            ASSERT_TRUE(m.has_value());
            EXPECT_EQ(*m, expected[k]) << "match " << k;
            if (counted) {
                EXPECT_EQ(finder.indexOf(*m), std::optional<std::size_t>(k));
            }
            // The search in one go and the one in steps must agree from each match, including the
            // last, where both go around to the first.
            const std::optional<Match> following = finder.next(m->record, m->start);
            EXPECT_EQ(inSteps(finder, finder.startNext(m->record, m->start)), following);
            m = following;
        }
        EXPECT_EQ(m, std::optional<Match>(expected.front())); // around
        m = finder.previous(m->record, m->start);
        // The test comes before the decrement, so k takes the value 0 and the unsigned index never
        // goes below it inside the loop.
        for (std::size_t k = expected.size(); k-- > 0;) {
            ASSERT_TRUE(m.has_value());
            EXPECT_EQ(*m, expected[k]) << "match " << k;
            const std::optional<Match> preceding = finder.previous(m->record, m->start);
            EXPECT_EQ(inSteps(finder, finder.startPrevious(m->record, m->start)), preceding);
            m = preceding;
        }
        EXPECT_EQ(m, std::optional<Match>(expected.back())); // around
    }
}

} // namespace
