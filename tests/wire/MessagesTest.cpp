// Every message of the protocol: what its encoder writes, that its decoder gives it back, and
// that the decoder refuses, with a reason and without harm, what no station or viewer of ours
// writes.

#include "wire/HistoryAnswer.h"
#include "wire/HistoryRequest.h"
#include "wire/RecordMessage.h"
#include "wire/StatusMessage.h"

#include "OddRecordLines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// 2026-12-16T09:30:00.123Z
constexpr std::int64_t T = 1797413400123;

// ---- The round trip: each message encoded, then decoded, gives what went in. ----

struct RoundTrip {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // Encodes a value, decodes the payload and says whether what came back is what went in.
    std::function<bool(std::string& payload)> run;
};

// GoogleTest finds PrintTo by the type's namespace and prints the case's name with it. The other
// case types below do the same.
void PrintTo(const RoundTrip& c, std::ostream* os) {
    *os << c.name;
}

// The lambda copies its arguments, because the case runs long after this function has returned.
// Besides the full decoding it checks scanRecordTime, the second way to read the time, which must
// agree with decodeRecord.
RoundTrip record(const char* name, std::uint64_t seq, std::int64_t utcMs, std::string line) {
    return {name, [=](std::string& payload) {
                payload = recordPayload(seq, utcMs, line);
                const std::optional<StationRecord> r = decodeRecord(payload);
                return r && r->seq == seq && r->utcMs == utcMs && r->line == line &&
                       scanRecordTime(payload) == utcMs;
            }};
}

// The decoder returns an optional, and an empty one never equals a state, so a refusal fails the
// comparison too.
RoundTrip status(const char* name, StationStatus s) {
    return {name, [=](std::string& payload) {
                payload = std::string(statusPayload(s));
                return decodeStatus(payload) == s;
            }};
}

// Compares whole requests. A max equal to DefaultHistoryPage is not written, so for those cases
// the decoder has to put the same default back.
RoundTrip request(const char* name, HistoryRequest r) {
    return {name, [=](std::string& payload) {
                payload = encodeHistoryRequest(r);
                std::string error;
                const std::optional<HistoryRequest> back = parseHistoryRequest(payload, &error);
                return back && *back == r;
            }};
}

// A station's answer as its history server writes one: the header, then a line per record.
RoundTrip answer(const char* name, HistoryHeader h, std::vector<std::string> lines) {
    // Record i gets seq from + i and a time 10 ms after the one before. The case must supply a
    // header that agrees with its lines, with count equal to their number and next equal to from +
    // count, or the parser refuses the answer.
    return {name, [=](std::string& payload) {
                // The append functions add to what the string already holds, so it is emptied
                // first.
                payload.clear();
                appendHistoryHeader(h, payload);
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    payload += '\n';
                    appendRecordPayload(static_cast<std::uint64_t>(h.from) + i, T + 10 * i,
                                        lines[i], payload);
                }
                std::string why;
                const std::optional<HistoryPage> p = parseHistoryPage(payload, &why);
                // A page with an error text is also a parsed page, so having a value is not
                // enough: the error must be empty. The sizes are compared here so that the loop
                // below can index records by the lines.
                if (!p || !p->error.empty() || p->from != static_cast<std::uint64_t>(h.from) ||
                    p->count != static_cast<std::uint64_t>(h.count) ||
                    p->next != static_cast<std::uint64_t>(h.next) ||
                    p->newest != static_cast<std::uint64_t>(h.newest) ||
                    p->hasGone != h.gone.has_value() || p->records.size() != lines.size())
                    return false;
                // The gone range is compared only when the header has one; hasGone was matched
                // above.
                if (h.gone && (p->goneFirst != static_cast<std::uint64_t>(h.gone->first) ||
                               p->goneLast != static_cast<std::uint64_t>(h.gone->second)))
                    return false;
                for (std::size_t i = 0; i < lines.size(); ++i)
                    if (p->records[i].seq != static_cast<std::uint64_t>(h.from) + i ||
                        p->records[i].line != lines[i] ||
                        p->records[i].utcMs != T + static_cast<std::int64_t>(10 * i))
                        return false;
                return true;
            }};
}

// An error answer parses successfully and carries its text in the page. Passing nullptr shows that
// the caller need not ask for the reason.
RoundTrip error(const char* name, std::string why) {
    return {name, [=](std::string& payload) {
                payload = historyError(why);
                const std::optional<HistoryPage> p = parseHistoryPage(payload, nullptr);
                return p && p->error == why;
            }};
}

// A request by time. from and to stay at their defaults, since a request has only one kind of
// start.
HistoryRequest since(std::int64_t ms, int max) {
    HistoryRequest r;
    r.start = HistoryRequest::Start::Since;
    r.sinceMs = ms;
    r.max = max;
    return r;
}

// A request by sequence number. start is left at its default, which the encoder writes as "from";
// an unset to is left out of the JSON.
HistoryRequest fromSeq(std::int64_t from, std::optional<std::int64_t> to, int max) {
    HistoryRequest r;
    r.from = from;
    r.to = to;
    r.max = max;
    return r;
}

// A request for the whole current recording, with max at its default. Tests that need another max
// set it on the result.
HistoryRequest recording() {
    HistoryRequest r;
    r.start = HistoryRequest::Start::Recording;
    return r;
}

class Messages : public testing::TestWithParam<RoundTrip> {};

// run fills the payload even when it returns false, so a failure prints the very bytes that did
// not survive.
TEST_P(Messages, ComeBackAsTheyWent) {
    std::string payload;
    EXPECT_TRUE(GetParam().run(payload)) << payload;
}

// The edges matter most here. RecordQuotesAndBackslashes puts text that looks like keys inside the
// line, to mislead a reader that only searches for them. RecordControlBytes gives its length, 11,
// so that the NUL in the middle does not cut the string; the literal's closing NUL is included.
// RecordLongestLine uses a byte that is escaped as six characters, so the longest line in its
// longest spelling must still fit the payload limit. AnswerAtTheLargestSeq has a next one above
// MaxSeq, which the parser must accept there.
INSTANTIATE_TEST_SUITE_P(
    , Messages,
    testing::Values(
        record("RecordPlain", 42, T, "06/10/31/07, 1234.567, 12.3456, 45.3015"),
        record("RecordLatin1", 1, T, "06/10/31/07, caf\xe9, \xff\x80, \xa0"),
        record("RecordQuotesAndBackslashes", 7, T, "a\"b\\c\"\\\"\"seq\":7,\"time\":\"x\""),
        record("RecordControlBytes", 9, T, std::string("a\x01\x1f\x7f\t\n\rb\0c", 11)),
        record("RecordEmptyLine", 3, T, ""),
        record("RecordLongestLine", 5, T, std::string(MaxRecordLineBytes, '\x01')),
        record("RecordLargestSeq", MaxSeq, T, "x"),
        record("RecordFirstAndLastTimes", 1, MaxWireTimeMs - 1, "y"),
        record("RecordTimeZero", 2, 0, "z"), status("StatusOnline", StationStatus::Online),
        status("StatusStale", StationStatus::Stale),
        status("StatusOffline", StationStatus::Offline),
        status("StatusCleared", StationStatus::Cleared),
        request("RequestFrom", fromSeq(42, std::nullopt, DefaultHistoryPage)),
        request("RequestFromToMax", fromSeq(12, 40, MaxHistoryPage)),
        request("RequestFromZeroMaxZero", fromSeq(0, std::nullopt, 0)),
        request("RequestLargestSeqs", fromSeq(MaxSeq, MaxSeq, 1)),
        request("RequestRecording", recording()), request("RequestSince", since(T, 5)),
        answer("AnswerTwoRecords", {7, 2, 9, 9, std::nullopt}, {"x, 1, 2, 3", "caf\xe9, 4"}),
        answer("AnswerCaughtUp", {10, 0, 10, 9, std::nullopt}, {}),
        answer("AnswerNothingRecordedYet", {1, 0, 1, 0, std::nullopt}, {}),
        answer("AnswerGone", {101, 1, 102, 200, std::make_pair(1, 100)}, {"r"}),
        answer("AnswerAtTheLargestSeq",
               {std::int64_t(MaxSeq), 1, std::int64_t(MaxSeq) + 1, std::int64_t(MaxSeq),
                std::nullopt},
               {"last"}),
        error("ErrorText", "cannot read \"the\" request"), error("ErrorUtf8", "caf\xc3\xa9")),
    [](const testing::TestParamInfo<RoundTrip>& p) { return std::string(p.param.name); });

// ---- What the encoders write: the formats consumers rely on. ----

TEST(RecordPayload, HoldsSeqTimeLineAndValues) {
    // Compared byte for byte, so the order of the keys, the lack of blanks and the three decimals
    // of the seconds are part of the format. The first field of the line is not among the values.
    EXPECT_EQ(recordPayload(1234, T, "06/10/31/07, 1234.567, 12.3456, 45.3015"),
              R"({"seq":1234,"time":"2026-12-16T09:30:00.123Z",)"
              R"("line":"06/10/31/07, 1234.567, 12.3456, 45.3015",)"
              R"("values":[1234.567,12.3456,45.3015]})");
    // The x shows that appendRecordPayload keeps what is already in the string. The line has two
    // fields only, and its values are all null although the second field is a number.
    std::string out = "x";
    appendRecordPayload(1, T, "a, 1", out);
    EXPECT_EQ(out, R"(x{"seq":1,"time":"2026-12-16T09:30:00.123Z","line":"a, 1",)"
                   R"("values":[null,null,null]})");
}

// One line and the exact JSON it must become. jsonLine includes the surrounding quotes, since it
// is pasted straight after the key.
struct LineCase {
    const char* name;
    std::string line;
    const char* jsonLine;   // the line as it appears in the payload
    const char* jsonValues; // the values array as it appears in the payload
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class PayloadOfLine : public testing::TestWithParam<LineCase> {};

// Checks the payload twice: against the exact text, and through Qt's parser as an independent
// reader. The first pins the format, the second shows that the escaping is valid JSON.
TEST_P(PayloadOfLine, KeepsTheLineAndReadsEachField) {
    const LineCase& c = GetParam();
    const std::string payload = recordPayload(7, T, c.line);
    EXPECT_EQ(payload, std::string(R"({"seq":7,"time":"2026-12-16T09:30:00.123Z","line":)") +
                           c.jsonLine + R"(,"values":)" + c.jsonValues + "}");
    // Whatever the line holds, the payload is JSON that any reader gives the line back from.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(payload), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << payload;
    // The line is Latin-1, where each byte is the character of the same number, so fromLatin1
    // gives what the reader must see. The size is passed so that a NUL byte would not end the
    // comparison early.
    EXPECT_EQ(doc.object().value(QStringLiteral("line")).toString(),
              QString::fromLatin1(c.line.data(), static_cast<qsizetype>(c.line.size())));
}

// A bad or empty field turns only its own value into null: in NoiseFieldIsNull 12.3456 survives
// between two nulls. Lines of one or two fields lose all three values. The sign of +3 is dropped,
// as JSON has no leading plus. In ControlByteEscaped the literal is split because \x01b would
// otherwise be read as one escape. Byte E9 becomes the two UTF-8 bytes C3 A9.
INSTANTIATE_TEST_SUITE_P(
    , PayloadOfLine,
    testing::Values(
        LineCase{"NoiseFieldIsNull", "06/10/31/07, 12ab.567, 12.3456, ---.----",
                 R"("06/10/31/07, 12ab.567, 12.3456, ---.----")", "[null,12.3456,null]"},
        LineCase{"EmptyFieldIsNull", "06/10/31/07, , 12.3456, 45.3015",
                 R"("06/10/31/07, , 12.3456, 45.3015")", "[null,12.3456,45.3015]"},
        LineCase{"ZeroAndSign", "06/10/31/07, 0, -0.5, +3", R"("06/10/31/07, 0, -0.5, +3")",
                 "[0,-0.5,3]"},
        LineCase{"NoCommaNoValues", "06/10/31/07", R"("06/10/31/07")", "[null,null,null]"},
        LineCase{"QuoteAndBackslashEscaped", "a\"b\\c, 1", R"("a\"b\\c, 1")", "[null,null,null]"},
        LineCase{"ControlByteEscaped",
                 std::string("a\x01"
                             "b, 1"),
                 R"("a\u0001b, 1")", "[null,null,null]"},
        LineCase{"Latin1ByteBecomesUtf8", "caf\xE9, 2", "\"caf\xC3\xA9, 2\"", "[null,null,null]"}),
    [](const testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

class PayloadValues : public testing::TestWithParam<oddlines::Line> {};

// Always three values: each the number the record grammar reads, or null.
TEST_P(PayloadValues, AreTheNumbersOfTheGrammar) {
    const oddlines::Line& line = GetParam();
    // Qt parses the payload, so the numbers are those a consumer would get, not those our own
    // decoder would report.
    const QJsonArray values =
        QJsonDocument::fromJson(QByteArray::fromStdString(recordPayload(1, T, line.fullLine)))
            .object()
            .value(QStringLiteral("values"))
            .toArray();
    ASSERT_EQ(values.size(), 3);
    for (int v = 0; v < 3; ++v) {
        const oddlines::Value& want = line.values[static_cast<std::size_t>(v)];
        if (!want.text)
            EXPECT_TRUE(values[v].isNull()) << "value " << v;
        else
            EXPECT_EQ(values[v].toDouble(), want.number) << "value " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, PayloadValues, testing::ValuesIn(oddlines::all()),
                         [](const testing::TestParamInfo<oddlines::Line>& p) {
                             return std::string(p.param.name);
                         });

// Pins the exact text of the messages. A max equal to the default is left out and another one is
// written; gone appears only when there is a range, as an array of its first and last seq; a time
// on a whole second still gets its .000.
TEST(HistoryMessages, AreTheProtocolsJson) {
    EXPECT_EQ(encodeHistoryRequest(fromSeq(12, 40, DefaultHistoryPage)), R"({"from":12,"to":40})");
    HistoryRequest r = recording();
    r.max = 5000;
    EXPECT_EQ(encodeHistoryRequest(r), R"({"start":"recording","max":5000})");
    EXPECT_EQ(encodeHistoryRequest(since(1797413400000, DefaultHistoryPage)),
              R"({"since":"2026-12-16T09:30:00.000Z"})");
    // The header's fields are given in the order from, count, next, newest, gone, so 5 + 3 = 8 is
    // the next seq to ask for.
    std::string out;
    appendHistoryHeader({5, 3, 8, 100, std::nullopt}, out);
    EXPECT_EQ(out, R"({"from":5,"count":3,"next":8,"newest":100})");
    out.clear();
    appendHistoryHeader({301, 0, 301, 300, std::make_pair(std::int64_t{1}, std::int64_t{300})},
                        out);
    EXPECT_EQ(out, R"({"from":301,"count":0,"next":301,"newest":300,"gone":[1,300]})");
    EXPECT_EQ(historyError("not \"JSON\""), R"({"error":"not \"JSON\""})");
}

// ---- What the decoders take from others, and what they refuse. ----

struct Decoding {
    const char* name;
    std::string payload;
    // Whether the decoder must return a value. The record, answer and status tables share this
    // type.
    bool taken;
};

void PrintTo(const Decoding& c, std::ostream* os) {
    *os << c.name;
}

// Two neighbouring records as our encoder writes them. They also serve as the lines of the answers
// below, where the order of their seqs matters.
const std::string R7 = recordPayload(7, T, "x, 1, 2, 3");
const std::string R8 = recordPayload(8, T + 10, "x, 1, 2, 3");

class RecordDecoding : public testing::TestWithParam<Decoding> {};

// A refusal must come with a reason. For a payload that is taken, the text of why is not checked.
TEST_P(RecordDecoding, TakesOnlyWhatIsBoundedAndWhole) {
    std::string why;
    const std::optional<StationRecord> r = decodeRecord(GetParam().payload, &why);
    EXPECT_EQ(r.has_value(), GetParam().taken) << why;
    if (!GetParam().taken) {
        EXPECT_FALSE(why.empty());
    }
}

// seq and line are pasted in as raw JSON, so a caller gives the line its own quotes or leaves them
// out to break it; only time is quoted here. There is no values key, which the decoder does not
// need.
std::string recordWith(const std::string& seq, const std::string& time, const std::string& line) {
    return "{\"seq\":" + seq + ",\"time\":\"" + time + "\",\"line\":" + line + "}";
}

const std::string Time = "2026-12-16T09:30:00.123Z";

// 2^53 is refused as a seq because a double no longer tells it from 2^53 + 1. PayloadTooLong adds
// only blanks, which JSON allows, so its size alone is the reason. In
// LoneLeadByteBeforeTheClosingQuote, a decoder that took the quote for the second byte of the
// character would run on past the end of the line. C0 AF is a two-byte spelling of a slash, and ED
// A0 80 encodes half of a surrogate pair; UTF-8 allows neither. NestedTooDeep sets 100 arrays in a
// key that would otherwise be skipped.
INSTANTIATE_TEST_SUITE_P(
    , RecordDecoding,
    testing::Values(
        Decoding{"Ours", R7, true},
        Decoding{"KeysInAnotherOrderAndBlanks",
                 "{ \"line\" : \"a\" , \"values\" : [1, null, {\"x\":[]}], \"time\":\"" + Time +
                     "\", \"seq\" : 3 }",
                 true},
        Decoding{"SeqAsAWholeDouble", recordWith("1e3", Time, "\"a\""), true},
        Decoding{"SeqZero", recordWith("0", Time, "\"a\""), false},
        Decoding{"SeqTwoToThe53", recordWith("9007199254740992", Time, "\"a\""), false},
        Decoding{"SeqTwoToThe62", recordWith("4611686018427387904", Time, "\"a\""), false},
        Decoding{"SeqTwoToThe64MinusOne", recordWith("18446744073709551615", Time, "\"a\""), false},
        Decoding{"SeqNegative", recordWith("-1", Time, "\"a\""), false},
        Decoding{"SeqFraction", recordWith("1.5", Time, "\"a\""), false},
        Decoding{"SeqHuge", recordWith("1e300", Time, "\"a\""), false},
        Decoding{"SeqTwice", "{\"seq\":1,\"seq\":2,\"time\":\"" + Time + "\",\"line\":\"a\"}",
                 false},
        Decoding{"Year9999", recordWith("1", "9999-12-31T23:59:59.999Z", "\"a\""), false},
        Decoding{"Year2100", recordWith("1", "2100-01-01T00:00:00.000Z", "\"a\""), false},
        Decoding{"TimeNotARecordTime", recordWith("1", "2026-12-16 09:30", "\"a\""), false},
        Decoding{"LineTooLong",
                 recordWith("1", Time, "\"" + std::string(MaxRecordLineBytes + 1, 'a') + "\""),
                 false},
        Decoding{"PayloadTooLong", R7 + std::string(MaxRecordPayloadBytes, ' '), false},
        Decoding{"LoneLeadByteBeforeTheClosingQuote",
                 recordWith("1", Time, "\"a\xc3\"") + ",\"x\":\"\\u0041\"}", false},
        Decoding{"LeadByteAtTheVeryEnd", recordWith("1", Time, "\"a\xc3"), false},
        Decoding{"ContinuationByteAlone", recordWith("1", Time, "\"a\x80\""), false},
        Decoding{"OverlongEncoding", recordWith("1", Time, "\"\xc0\xaf\""), false},
        Decoding{"EncodedSurrogate", recordWith("1", Time, "\"\xed\xa0\x80\""), false},
        Decoding{"LoneSurrogateEscape", recordWith("1", Time, "\"\\ud800\""), false},
        Decoding{"RawControlByte", recordWith("1", Time, "\"a\x01\""), false},
        Decoding{"BrokenEscape", recordWith("1", Time, "\"\\x\""), false},
        Decoding{"UnfinishedUnicodeEscape", recordWith("1", Time, "\"\\u00"), false},
        Decoding{"NestedTooDeep",
                 recordWith("1", Time, "\"a\"")
                     .insert(1, "\"v\":" + std::string(100, '[') + std::string(100, ']') + ","),
                 false},
        Decoding{"NoLine", "{\"seq\":1,\"time\":\"" + Time + "\"}", false},
        Decoding{"TextAfterTheObject", R7 + "x", false}, Decoding{"Empty", "", false},
        Decoding{"NotAnObject", "[1]", false}),
    [](const testing::TestParamInfo<Decoding>& p) { return std::string(p.param.name); });

// Four characters lie between a and b: the euro sign as three raw bytes and as an escape, then an
// emoji as a surrogate pair and as four raw bytes. Each gives one question mark, not one per byte
// or per escape.
TEST(RecordLine, CharactersBeyondLatin1BecomeOneQuestionMarkEach) {
    const auto r = decodeRecord("{\"seq\":1,\"time\":\"" + Time +
                                "\",\"line\":\"a\xe2\x82\xac\\u20ac\\ud83d\\ude00\xf0\x9f\x98\x80"
                                "b\"}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, "a????b");
}

class AnswerDecoding : public testing::TestWithParam<Decoding> {};

// An answer is taken or refused as a whole, so one bad record or a wrong count yields no page at
// all.
TEST_P(AnswerDecoding, TakesOnlyWhatIsBoundedAndWhole) {
    std::string why;
    const std::optional<HistoryPage> p = parseHistoryPage(GetParam().payload, &why);
    EXPECT_EQ(p.has_value(), GetParam().taken) << why;
    if (!GetParam().taken) {
        EXPECT_FALSE(why.empty());
    }
}

// The header must agree with itself and with the lines after it: next is from + count, count is
// the number of records, and their seqs run upwards from from. CountAbsurdEvenIfConsistent has the
// right next for its count, 1 + 10^18, so only the limit on the count can refuse it.
// CountAboveAPage is one more than the 5000 of a full page. ErrorAlone is taken, because a
// station's refusal is a valid answer.
INSTANTIATE_TEST_SUITE_P(
    , AnswerDecoding,
    testing::Values(
        Decoding{"TwoRecords",
                 "{\"from\":7,\"count\":2,\"next\":9,\"newest\":9}\n" + R7 + "\n" + R8, true},
        Decoding{"ErrorAlone", "{\"error\":\"cannot read the request\"}", true},
        Decoding{"CountAbsurd", "{\"from\":1,\"count\":1e12,\"next\":1,\"newest\":0}", false},
        Decoding{"CountAbsurdEvenIfConsistent",
                 "{\"from\":1,\"count\":1e18,\"next\":1000000000000000001,\"newest\":0}", false},
        Decoding{"CountAboveAPage", "{\"from\":1,\"count\":5001,\"next\":5002,\"newest\":9}",
                 false},
        Decoding{"CountHigherThanTheRecords",
                 "{\"from\":7,\"count\":3,\"next\":10,\"newest\":9}\n" + R7 + "\n" + R8, false},
        Decoding{"MoreRecordsThanTheCount",
                 "{\"from\":7,\"count\":1,\"next\":8,\"newest\":9}\n" + R7 + "\n" + R8, false},
        Decoding{"NextNotFromPlusCount", "{\"from\":7,\"count\":0,\"next\":99,\"newest\":9}",
                 false},
        Decoding{"OutOfOrder",
                 "{\"from\":7,\"count\":2,\"next\":9,\"newest\":9}\n" + R8 + "\n" + R7, false},
        Decoding{"FromZero", "{\"from\":0,\"count\":0,\"next\":0,\"newest\":0}", false},
        Decoding{"NewestBeyondSeqs",
                 "{\"from\":1,\"count\":0,\"next\":1,\"newest\":18446744073709551615}", false},
        Decoding{"GoneBackwards", "{\"from\":9,\"count\":0,\"next\":9,\"newest\":9,\"gone\":[5,2]}",
                 false},
        Decoding{"GoneFromZero", "{\"from\":9,\"count\":0,\"next\":9,\"newest\":9,\"gone\":[0,2]}",
                 false},
        Decoding{"MissingNewest", "{\"from\":1,\"count\":0,\"next\":1}", false},
        Decoding{"HeaderTooLong",
                 "{\"from\":1,\"count\":0,\"next\":1,\"newest\":0,\"pad\":\"" +
                     std::string(MaxHistoryHeaderBytes, 'x') + "\"}",
                 false},
        Decoding{"ErrorTooLong",
                 "{\"error\":\"" + std::string(MaxHistoryErrorBytes + 1, 'x') + "\"}", false},
        Decoding{"AnswerTooLong",
                 "{\"from\":1,\"count\":0,\"next\":1,\"newest\":0}\n" +
                     std::string(MaxHistoryAnswerBytes, '\n'),
                 false},
        Decoding{"NoHeader", R7, false}, Decoding{"Empty", "", false}),
    [](const testing::TestParamInfo<Decoding>& p) { return std::string(p.param.name); });

TEST(AnswerHeader, TellsTheGoneRangeAndWhetherMoreWaits) {
    // No records came, yet more wait: next is 101 and newest 200. An empty page alone therefore
    // does not mean that the viewer is caught up.
    const auto gone = parseHistoryPage(
        "{\"from\":101,\"count\":0,\"next\":101,\"newest\":200,\"gone\":[1,100]}", nullptr);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->hasGone);
    EXPECT_EQ(gone->goneFirst, 1u);
    EXPECT_EQ(gone->goneLast, 100u);
    EXPECT_FALSE(gone->caughtUp());
    // Here next, 201, is already past newest, 200, so nothing is left to ask for.
    const auto end =
        parseHistoryPage("{\"from\":201,\"count\":0,\"next\":201,\"newest\":200}", nullptr);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->caughtUp());
}

class StatusDecoding : public testing::TestWithParam<Decoding> {};

// Stricter about the reason than the tests above: it must stay empty when the state is taken, and
// be filled when it is refused.
TEST_P(StatusDecoding, TakesOnlyTheStatesThereAre) {
    std::string why;
    EXPECT_EQ(decodeStatus(GetParam().payload, &why).has_value(), GetParam().taken);
    EXPECT_EQ(why.empty(), GetParam().taken);
}

// The payload has to match a state exactly, including its case and with nothing after it. The
// empty payload is a state too, Cleared, and not a missing message.
INSTANTIATE_TEST_SUITE_P(, StatusDecoding,
                         testing::Values(Decoding{"Online", "online", true},
                                         Decoding{"Cleared", "", true},
                                         Decoding{"Capitalised", "Online", false},
                                         Decoding{"TrailingLineFeed", "online\n", false},
                                         Decoding{"Other", "onlineonlineonline", false}),
                         [](const testing::TestParamInfo<Decoding>& p) {
                             return std::string(p.param.name);
                         });

using Start = HistoryRequest::Start;

// want counts only when valid is true, so the refused cases leave it as {}.
struct RequestCase {
    const char* name;
    std::string payload;
    bool valid;
    HistoryRequest want;
};

void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

class RequestDecoding : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestDecoding, ReadsAsTheProtocolSays) {
    const RequestCase& c = GetParam();
    std::string error;
    const std::optional<HistoryRequest> r = parseHistoryRequest(c.payload, &error);
    // Stops the test on a mismatch, because the comparison below dereferences r.
    ASSERT_EQ(r.has_value(), c.valid) << error;
    if (c.valid) {
        EXPECT_TRUE(*r == c.want);
    } else {
        EXPECT_FALSE(error.empty());
    }
}

// A missing max becomes 1000 and one above a page is cut to 5000, while a negative one is refused;
// 0 is allowed and asks for the header alone. Exactly one start must be given: none is refused,
// and so are two together. Unknown keys are skipped whatever they hold, which lets a viewer send
// more than the station knows. TooLong is valid JSON with such a key, so only its size is at
// fault.
INSTANTIATE_TEST_SUITE_P(
    , RequestDecoding,
    testing::Values(
        RequestCase{"From", R"({"from":42})", true, fromSeq(42, std::nullopt, 1000)},
        RequestCase{"FromWithMaxAndTo", R"({"from":1,"max":10,"to":7})", true, fromSeq(1, 7, 10)},
        RequestCase{"MaxAboveAPageIsCut", R"({"from":1,"max":100000})", true,
                    fromSeq(1, std::nullopt, 5000)},
        RequestCase{"MaxZeroAsksOnlyForTheHeader", R"({"from":1,"max":0})", true,
                    fromSeq(1, std::nullopt, 0)},
        RequestCase{"StartRecording", R"({"start":"recording"})", true, recording()},
        RequestCase{"Since", R"({"since":"2026-12-16T09:30:00.000Z","max":5})", true,
                    since(1797413400000, 5)},
        RequestCase{"OtherKeysAreSkipped", R"({"from":3,"viewer":{"x":[1,"y"]}})", true,
                    fromSeq(3, std::nullopt, 1000)},
        RequestCase{"NotJson", R"(from 1)", false, {}},
        RequestCase{"NotAnObject", R"([1])", false, {}},
        RequestCase{"NoStart", R"({"max":5})", false, {}},
        RequestCase{"TwoStarts", R"({"from":1,"start":"recording"})", false, {}},
        RequestCase{"FromNegative", R"({"from":-1})", false, {}},
        RequestCase{"FromAFraction", R"({"from":1.5})", false, {}},
        RequestCase{"FromAString", R"({"from":"1"})", false, {}},
        RequestCase{"FromBeyondSeqs", R"({"from":9007199254740992})", false, {}},
        RequestCase{"ToBeyondSeqs", R"({"from":1,"to":1e300})", false, {}},
        RequestCase{"StartOtherThanRecording", R"({"start":"file"})", false, {}},
        RequestCase{"SinceNotAUtcTime", R"({"since":"2026-12-16 09:30"})", false, {}},
        RequestCase{"SinceYear9999", R"({"since":"9999-01-01T00:00:00.000Z"})", false, {}},
        RequestCase{"MaxNegative", R"({"from":1,"max":-1})", false, {}},
        RequestCase{"ToNotANumber", R"({"from":1,"to":"x"})", false, {}},
        RequestCase{"TooLong",
                    "{\"from\":1,\"pad\":\"" + std::string(MaxHistoryRequestBytes, 'x') + "\"}",
                    false,
                    {}}),
    [](const testing::TestParamInfo<RequestCase>& p) { return std::string(p.param.name); });

} // namespace
