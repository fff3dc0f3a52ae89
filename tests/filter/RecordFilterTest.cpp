/*
 * Checks which of six fixed records each filter expression shows, and which error and column a
 * broken expression gives. Each table row becomes one test: its expression goes through
 * RecordFilter::compile, and then either the filter is asked about lines and arrival times, or the
 * FilterError is compared. Rows name the shared records by index, so changing one record can
 * change the expected list of many rows. A second table looks for text in short and very long
 * lines. A loop over random expressions checks that compile ends in a filter or in an error with a
 * usable column.
 */
#include "filter/RecordFilter.h"
#include "recording/RecordTime.h"

#include "TimeZoneScope.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

struct Record {
    // Latin-1 bytes: \xE9 is one character here, not the start of a UTF-8 sequence, and the rows
    // that fold letters such as \xC9 rely on that.
    std::string line;
    std::int64_t time; // 0: not known
};

// The texts passed here end in Z, so the result does not depend on the zone in force. records()
// needs this, since its first call may come inside a TimeZoneScope or outside one.
std::int64_t utc(const char* iso) {
    return parseRecordTime(iso).value();
}

// Local time is an hour ahead of UTC (no summer time) wherever these are filtered.
constexpr const char* Zone = "CET-1";

// The values sit on the bounds that the expressions use. v1 is 1200 in record 1 and 1300 in record
// 2, so < and <= give different lists. Records 1 and 2 arrive one millisecond apart, on either
// side of local 11:00, so a bound that is off by a millisecond shows up. Record 3 is on the 16th
// in UTC but on the 17th in local time, which tells the two kinds of day apart.
const std::vector<Record>& records() {
    static const std::vector<Record> r = {
        // 0: local 2026-12-16 10:30:00.123
        {"06/10/31/07, 1234.567, 12.3456, 45.3015", utc("2026-12-16T09:30:00.123Z")},
        // 1: local 10:59:59.999
        {"06/10/31/08, 1200.000, 0.0000, 44.9990", utc("2026-12-16T09:59:59.999Z")},
        // 2: local 11:00:00.000
        {"06/10/31/09, 1300.000, -5.5000, 50.0000", utc("2026-12-16T10:00:00.000Z")},
        // 3: v1 and v2 are not numbers; local 2026-12-17 00:30
        {"06/10/31/10, Temp\xE9rature, \xC8ve, 45.3015", utc("2026-12-16T23:30:00.000Z")},
        // 4: arrival time not known
        {"06/10/31/11, 1250.5, 12.3456, 45.3015", 0},
        // 5: a fifth field: no value can be told; local 2026-12-17 01:15
        {"06/10/31/12, ERR, 1, 2, 3", utc("2026-12-17T00:15:00.000Z")},
    };
    return r;
}

struct MatchCase {
    // Ends up in the gtest test name, so it may hold only letters, digits and underscores and must
    // be unique within its table.
    const char* name;
    std::string expression;
    bool matchCase;
    // Indices into records() in rising order, because the test collects them in that order and
    // compares the whole lists.
    std::vector<std::size_t> shown;
};

std::ostream& operator<<(std::ostream& os, const MatchCase& c) {
    return os << c.name << ": " << c.expression;
}

class Filter : public testing::TestWithParam<MatchCase> {};

// Running all six records through the filter checks what is left out as well as what is shown.
TEST_P(Filter, ShowsTheRecordsTheExpressionMatches) {
    const MatchCase& c = GetParam();
    // Set before compile and kept until the last matches call, so local times are read in this
    // zone whichever of the two converts them.
    const TimeZoneScope zone(Zone);
    FilterError error;
    FilterOptions options;
    options.matchCase = c.matchCase;
    const std::optional<RecordFilter> filter = RecordFilter::compile(c.expression, options, error);
    // ASSERT rather than EXPECT: the loop below dereferences the filter, which would be undefined
    // on an empty optional.
    ASSERT_TRUE(filter.has_value()) << error.text();
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < records().size(); ++i)
        if (filter->matches(records()[i].line, records()[i].time)) shown.push_back(i);
    EXPECT_EQ(shown, c.shown);
}

// nested(2, "ERR") gives "((ERR))". With one level too many, the first parenthesis over the limit
// is at column MaxFilterDepth + 1, where the error is expected.
std::string nested(int depth, const std::string& inner) {
    return std::string(static_cast<std::size_t>(depth), '(') + inner +
           std::string(static_cast<std::size_t>(depth), ')');
}

// Each "not " takes four columns, so with MaxFilterDepth at 32 the 33rd one starts at column 32 *
// 4 + 1 = 129, the column the TooManyNots row expects.
std::string nots(int count, const std::string& inner) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "not ";
    return s + inner;
}

// A comparison with something that is no number, or with an unknown time, is false even for !=,
// while "not" turns that false into true: "v1 != 1300" leaves out records 3 and 5, "not v1 = 1300"
// shows them. A time stands for the whole span of its last field, so "time <= 2026-12-16T10:59"
// still includes 10:59:59.999. In "2026-12-16T09:00Z..10:00" the end takes both the day and the Z
// of the start; record 2, at 10:00:00.000Z, is therefore in. A range of times of day may pass
// midnight: 23:00..00:59 utc holds 23:30 and 00:15.
INSTANTIATE_TEST_SUITE_P(
    Expressions, Filter,
    testing::Values(
        MatchCase{"EmptyShowsAll", "", false, {0, 1, 2, 3, 4, 5}},
        MatchCase{"BlanksShowAll", " \t ", false, {0, 1, 2, 3, 4, 5}},
        // text
        MatchCase{"AWord", "ERR", false, {5}}, MatchCase{"AWordInAnyCase", "err", false, {5}},
        MatchCase{"AWordMatchingCase", "err", true, {}},
        MatchCase{"QuotedTextWithItsBlank", "\"3015\"", false, {0, 3, 4}},
        MatchCase{"SingleQuotesAndTheStamp", "'06/10/31/1'", false, {3, 4, 5}},
        MatchCase{"ANumberAloneIsText", "1234.567", false, {0}},
        MatchCase{"ABackslashTakesAQuote", "\"a\\\"b\"", false, {}},
        MatchCase{"Latin1LettersFold", "TEMP\xC9RATURE", false, {3}},
        MatchCase{"ARegularExpression", "/^06\\/10\\/31\\/0[78]/", false, {0, 1}},
        MatchCase{"ARegularExpressionFoldsLatin1", "/temp\\xc9r/", false, {3}},
        MatchCase{"ARegularExpressionMatchingCase", "/temp\\xc9r/", true, {}},
        MatchCase{"AnchorsAtTheLinesEnds", "/3015$/", false, {0, 3, 4}},
        // values
        MatchCase{"Greater", "v1 > 1200", false, {0, 2, 4}},
        MatchCase{"GreaterOrEqual", "v1 >= 1200", false, {0, 1, 2, 4}},
        MatchCase{"EqualToTheDigitsWritten", "v1 = 1300", false, {2}},
        MatchCase{"DoubleEqualsAndTrailingZeros", "v1 == 1300.0", false, {2}},
        MatchCase{"EqualToADecimal", "v2 = 12.3456", false, {0, 4}},
        MatchCase{"NotEqualLeavesOutWhatIsNoNumber", "v1 != 1300", false, {0, 1, 4}},
        MatchCase{"AngleNotEqual", "v1 <> 1300", false, {0, 1, 4}},
        MatchCase{"NotEqualShowsWhatIsNoNumber", "not v1 = 1300", false, {0, 1, 3, 4, 5}},
        MatchCase{"NumberOnTheLeft", "1300 = v1", false, {2}},
        MatchCase{"NumberOnTheLeftTurnsTheComparison", "1250 > v1", false, {0, 1}},
        MatchCase{"Negative", "v2 < 0", false, {2}},
        MatchCase{"NegativeAtTheBound", "v2 <= -5.5", false, {2}},
        MatchCase{"OpenRange", "1200 < v1 < 1300", false, {0, 4}},
        MatchCase{"ClosedRange", "1200 <= v1 <= 1300", false, {0, 1, 2, 4}},
        MatchCase{"HalfOpenRange", "1200 <= v1 < 1300", false, {0, 1, 4}},
        MatchCase{"FallingRange", "1300 > v1 >= 1200", false, {0, 1, 4}},
        MatchCase{"InRangeIncludesBothEnds", "v1 in 1200..1300", false, {0, 1, 2, 4}},
        MatchCase{"InRangeWithBlanksAndNegatives", "v2 IN -6 .. 0", false, {1, 2}},
        MatchCase{"ValueAgainstValue", "v2 > v3", false, {}},
        MatchCase{"ValueAgainstValueNeedsTwoNumbers", "v3 > v2", false, {0, 1, 2, 4}},
        MatchCase{"FieldsInAnyCase", "V1 >= 1200 AND v3 < 45", false, {1}},
        // time, local unless said
        MatchCase{"AtOrAfterAUtcMinute", "time >= 2026-12-16T10:00Z", false, {2, 3, 5}},
        MatchCase{"UtcSaidAfter", "time >= 2026-12-16T10:00 utc", false, {2, 3, 5}},
        MatchCase{"AtOrAfterALocalMinute", "time >= 2026-12-16T11:00", false, {2, 3, 5}},
        MatchCase{"LocalSaid", "time >= 2026-12-16T11:00 LOCAL", false, {2, 3, 5}},
        MatchCase{"BeforeALocalTimeWithABlank", "time < 2026-12-16 11:00", false, {0, 1}},
        MatchCase{"OnALocalDay", "time = 2026-12-16", false, {0, 1, 2}},
        MatchCase{"OnAUtcDay", "time = 2026-12-16 utc", false, {0, 1, 2, 3}},
        MatchCase{"WithinAMinute", "time = 2026-12-16T10:30", false, {0}},
        MatchCase{"UpToTheEndOfAMinute", "time <= 2026-12-16T10:59", false, {0, 1}},
        MatchCase{"AfterTheEndOfAMinute", "time > 2026-12-16T10:59", false, {2, 3, 5}},
        MatchCase{"WithinASecondsFraction", "time = 2026-12-16T10:30:00.1", false, {0}},
        MatchCase{"NotOnADayLeavesOutUnknownTimes", "time != 2026-12-16", false, {3, 5}},
        MatchCase{"NotOnADayShowsUnknownTimes", "not time = 2026-12-16", false, {3, 4, 5}},
        MatchCase{"ARangeOfDays", "time in 2026-12-16..2026-12-17", false, {0, 1, 2, 3, 5}},
        MatchCase{"ARangeWhoseEndTakesTheStartsDay",
                  "time in 2026-12-16T09:00Z..10:00",
                  false,
                  {0, 1, 2}},
        MatchCase{"AnHourOfEveryDay", "time in 10:00..10:59", false, {0, 1}},
        MatchCase{"AnHourOfEveryDayInUtc", "time in 09:00..09:59 utc", false, {0, 1}},
        MatchCase{"OverMidnight", "time in 23:00..00:59 utc", false, {3, 5}},
        MatchCase{"OverMidnightLocal", "time in 23:00..00:59", false, {3}},
        MatchCase{"ATimeOfDayRangeTheOtherWay", "11:00 > time >= 10:00", false, {0, 1}},
        MatchCase{"UpToTheEndOfATimeOfDay", "time <= 00:30", false, {3}},
        MatchCase{"TimeOfDayOnTheLeft", "01:00 < time", false, {0, 1, 2, 5}},
        // logic
        MatchCase{"NotAnOr", "not (v1 > 1200 or ERR)", false, {1, 3}},
        MatchCase{"OrOfTextAndValue", "ERR or v2 = 0", false, {1, 5}},
        MatchCase{"Symbols", "!ERR && v1 < 1250 || v2 == -5.5", false, {0, 1, 2}},
        MatchCase{"SideBySideIsAnd", "v1 in 1200..1300 v3 > 45", false, {0, 2, 4}},
        MatchCase{"NotBindsTighterThanAnd", "NOT v1 > 1200 AND v3 < 45", false, {1}},
        MatchCase{"AndBindsTighterThanOr", "ERR or v1 > 1250 and v3 > 46", false, {2, 5}},
        MatchCase{"ParenthesesWin", "(ERR or v1 > 1250) and v3 > 46", false, {2}},
        MatchCase{"DoubleNot", "not not ERR", false, {5}},
        MatchCase{"NestedAsDeepAsAllowed", nested(MaxFilterDepth, "ERR"), false, {5}},
        MatchCase{"AsManyNotsAsAllowed", nots(MaxFilterDepth, "ERR"), false, {5}},
        MatchCase{"AsLongAsAllowed", "ERR" + std::string(MaxFilterLength - 3, ' '), false, {5}}),
    [](const testing::TestParamInfo<MatchCase>& p) { return std::string(p.param.name); });

struct LineCase {
    const char* name;
    std::string line;
    std::string expression;
    bool matchCase;
    bool shown;
};

std::ostream& operator<<(std::ostream& os, const LineCase& c) {
    return os << c.name;
}

class TextInLines : public testing::TestWithParam<LineCase> {};

TEST_P(TextInLines, IsFoundAnywhereInLinesOfAnyLength) {
    const LineCase& c = GetParam();
    FilterError error;
    FilterOptions options;
    options.matchCase = c.matchCase;
    const std::optional<RecordFilter> filter = RecordFilter::compile(c.expression, options, error);
    ASSERT_TRUE(filter.has_value()) << error.text();
    // The time is 0, not known, because these expressions hold only text and the result must not
    // depend on it.
    EXPECT_EQ(filter->matches(c.line, 0), c.shown);
}

// Long enough to put the text far from the start of the line, and free of anything the rows search
// for, so a match can come only from what a row adds to it.
const std::string Long(300, 'x');

// The rows aim at the places where a search can slip: a match that touches either end of the line,
// a text longer than the line, and a start that fails. In "aabab" the first a is followed by
// another a, so "ab" is found only from the second one. "abxab" ends in the first two letters of
// "abc" with no room for the third.
INSTANTIATE_TEST_SUITE_P(
    Lines, TextInLines,
    testing::Values(LineCase{"AtTheStart", "ABCdef", "abc", false, true},
                    LineCase{"AtTheEnd", "xxxxxABC", "abc", false, true},
                    LineCase{"TheWholeLine", "ABC", "abc", false, true},
                    LineCase{"LongerThanTheLine", "AB", "abc", false, false},
                    LineCase{"AfterAFalseStart", "aabab", "ab", true, true},
                    LineCase{"AlmostThere", "abxab", "abc", true, false},
                    LineCase{"WithoutLettersInAnyCase", "v=12.3456", "12.3456", false, true},
                    LineCase{"LongLineAtTheEndFolded", Long + "ABC", "abc", false, true},
                    LineCase{"LongLineAtTheStartMatchingCase", "ABC" + Long, "ABC", true, true},
                    LineCase{"LongLineMatchingCaseNotThere", Long + "ABC", "abc", true, false},
                    LineCase{"LongLineWithoutLetters", Long + "12.5", "12.5", false, true},
                    LineCase{"LongLineNotThere", Long, "xy", false, false}),
    [](const testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

struct ErrorCase {
    const char* name;
    std::string expression;
    // Counted from 1 in the text as typed. An error at the end of the text is one past its last
    // character: "v1 >" has four characters and gives 5.
    std::size_t column;
    std::string message; // what the message holds
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) {
    return os << c.name << ": " << c.expression;
}

class FilterErrors : public testing::TestWithParam<ErrorCase> {};

// The message is compared only in part, so its wording can grow around the piece a row names, but
// text() must be exactly the column followed by the whole message.
TEST_P(FilterErrors, SayWhereAndWhy) {
    const ErrorCase& c = GetParam();
    FilterError error;
    EXPECT_FALSE(RecordFilter::compile(c.expression, {}, error).has_value());
    EXPECT_EQ(error.column, c.column) << error.text();
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.text();
    EXPECT_EQ(error.text(), "Column " + std::to_string(c.column) + ": " + error.message);
}

// For a bad regular expression the column is that of the fault inside the pattern, counted in the
// whole text. In "ERR /a(b/" the pattern starts at column 6 and the parenthesis is found missing
// after its three characters, so 6 + 3 = 9. In "/a\/(b/" the backslash counts as a typed character
// too, which gives 7. A chain that runs backwards is reported at its start, column 1, but a range
// with "in" at the word in, column 4 for "v1 in 1300..1200". Text that is too long is reported at
// the first character over the limit.
INSTANTIATE_TEST_SUITE_P(
    Expressions, FilterErrors,
    testing::Values(
        ErrorCase{"NoNumberAtTheEnd", "v1 >", 5, "Expected a number after >"},
        ErrorCase{"AWordForANumber", "v1 > abc", 6, "Expected a number after >, such as 1200"},
        ErrorCase{"ANumberForATime", "time > 1200", 8, "Expected a time after >"},
        ErrorCase{"ATimeForANumber", "v2 <= 09:30", 7, "Expected a number after <="},
        ErrorCase{"NoSuchDay", "time = 2026-02-30", 8, "instead of 2026-02-30"},
        ErrorCase{"AnUnclosedParenthesis", "(ERR or v1 > 5", 15,
                  "Expected ) to close the ( at column 1"},
        ErrorCase{"AParenthesisTooMany", "ERR)", 4, "This ) has no ( before it"},
        ErrorCase{"AnUnclosedQuote", "v1 > 5 and \"abc", 12, "This quote is not closed"},
        ErrorCase{"AnUnclosedRegularExpression", "/abc", 1, "no closing /"},
        ErrorCase{"ABadRegularExpression", "ERR /a(b/", 9,
                  "Regular expression: missing closing parenthesis"},
        ErrorCase{"ABadRegularExpressionAfterAnEscapedSlash", "/a\\/(b/", 7,
                  "Regular expression: missing closing parenthesis"},
        ErrorCase{"EmptyQuotes", "\"\"", 1, "Empty text"},
        ErrorCase{"EmptySlashes", "//", 1, "Empty regular expression"},
        ErrorCase{"AFourthValue", "v4 > 3", 1, "There are three values: v1, v2 and v3"},
        ErrorCase{"AValueAlone", "ERR v1", 5, "v1 needs a comparison, such as v1 > 1200"},
        ErrorCase{"TimeAlone", "time", 1, "time needs a comparison"},
        ErrorCase{"ARangeBackwards", "v1 in 1300..1200", 4, "The range runs backwards"},
        ErrorCase{"AChainBackwards", "1300 <= v1 <= 1200", 1, "The range runs backwards"},
        ErrorCase{"ARangeWithoutDots", "v1 in 1200 1300", 12, "Expected .. between the ends"},
        ErrorCase{"AChainBothWays", "1200 < v1 > 1300", 1, "A range reads low < v1 < high"},
        ErrorCase{"AChainWithTheFieldOutside", "v1 < 1200 < 1300", 1, "A range reads"},
        ErrorCase{"NoFieldInAComparison", "5 > 3", 1,
                  "A comparison needs v1, v2, v3 or time on one side"},
        ErrorCase{"TextInAComparison", "ERR = 5", 1, "ERR is none of them (quote text"},
        ErrorCase{"TimeAgainstTime", "time < time", 8, "Compare time with a time"},
        ErrorCase{"ValueAgainstTime", "v1 = time", 6, "Expected a number after ="},
        ErrorCase{"TimeRangeBackwards", "time in 2026-12-16T10:00..2026-12-16T09:00", 6,
                  "ends before it starts"},
        ErrorCase{"OnlyTheStartWithoutADay", "time in 09:00..2026-12-16", 6,
                  "Give both ends of the range a date"},
        ErrorCase{"LocalWithZ", "time > 09:30Z local", 15, "local does not go with"},
        ErrorCase{"UtcAfterAValue", "v1 > 5 utc", 8, "utc follows a time comparison"},
        ErrorCase{"InAlone", "ERR in", 5, "in belongs in a range"},
        ErrorCase{"AndFirst", "and ERR", 1, "Expected text, a comparison or ( instead of and"},
        ErrorCase{"OrLast", "ERR or", 7, "Expected text, a comparison or ( at the end"},
        ErrorCase{"NotLast", "ERR and not", 12, "at the end"},
        ErrorCase{"EmptyParentheses", "()", 2, "instead of )"},
        ErrorCase{"AComparisonFirst", "= 5", 1, "instead of ="},
        ErrorCase{"NoComparison", "v1 in", 6, "Expected a number after in"},
        ErrorCase{"DotsLeftOver", "v1 > 5 ..", 8, "Expected and, or or the end instead of .."},
        ErrorCase{"TooLong", std::string(MaxFilterLength + 1, 'x'), MaxFilterLength + 1,
                  "longer than 4096 characters"},
        ErrorCase{"NestedTooDeep", nested(MaxFilterDepth + 1, "ERR"),
                  static_cast<std::size_t>(MaxFilterDepth) + 1, "Nested deeper than 32 levels"},
        ErrorCase{"TooManyNots", nots(MaxFilterDepth + 1, "ERR"),
                  static_cast<std::size_t>(MaxFilterDepth) * 4 + 1, "Nested deeper"}),
    [](const testing::TestParamInfo<ErrorCase>& p) { return std::string(p.param.name); });

// Whatever is typed, compiling ends in a filter or in an error at a place within the text.
TEST(FilterErrors, NoTextBreaksTheParser) {
    // Whole tokens are mixed with broken ones, such as a lone quote, slash or backslash and a
    // Latin-1 byte, so that unclosed and misplaced parts come up often.
    const std::string pieces[] = {
        "v1",         "v2", "time", "in",    "..",  "(",    ")",    "not",  "and",
        "or",         "<",  "<=",   "=",     "!=",  ">",    "1200", "-0.5", "09:30",
        "2026-12-16", "Z",  "utc",  "local", "\"a", "\"",   "/",    "\\",   "/x/",
        "ERR",        "!",  "&&",   "||",    " ",   "\xE9", "'"};
    // The fixed seed and the plain remainders below give the same expressions on every run and
    // platform, so a failure can be repeated.
    std::mt19937 random(32);
    for (int round = 0; round < 20000; ++round) {
        std::string expression;
        // 0 to 11 pieces; with 0 the expression is empty, which compiles to a filter that shows
        // everything.
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            expression += pieces[random() % std::size(pieces)];
            // About half of the pieces get no blank after them, so neighbours run together into
            // tokens such as "v1in".
            if (random() % 2) expression += ' ';
        }
        FilterError error;
        const std::optional<RecordFilter> filter = RecordFilter::compile(expression, {}, error);
        if (filter) {
            // The results are not looked at: what counts is that matches returns for numbers, for
            // fields that are none and for an unknown time.
            for (const Record& r : records())
                filter->matches(r.line, r.time);
        } else {
            EXPECT_GE(error.column, 1u) << expression;
            // size() + 1 is the place just after the text, where an error about a missing part
            // belongs.
            EXPECT_LE(error.column, expression.size() + 1) << expression;
            EXPECT_FALSE(error.message.empty()) << expression;
        }
    }
}

} // namespace
