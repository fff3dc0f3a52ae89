// What stations publish, read back as a viewer reads it.

#include "station/StationMessage.h"
#include "publish/RecordPayload.h"
#include "station/StationUrl.h"

#include <gtest/gtest.h>

namespace {

// Checks the texts that stations and viewers exchange, with plain function calls and no broker.
// Record payloads are written by recordPayload and read back by parseStationRecord, so the two
// must agree; history pages, requests and station URLs are held against text spelled out here.
// Most checks run from tables, where a row's name becomes the end of its test's name.
struct LineCase {
    const char* name;
    std::string line;
};

class RecordPayloadBack : public testing::TestWithParam<LineCase> {};

// Whatever bytes the station recorded come back the same, through the UTF-8 of the payload.
TEST_P(RecordPayloadBack, GivesTheRecordedLine) {
    const std::string payload = recordPayload(42, 1797413400123, GetParam().line);
    const std::optional<StationRecord> r = parseStationRecord(payload);
    ASSERT_TRUE(r) << payload;
    EXPECT_EQ(r->seq, 42u);
    EXPECT_EQ(r->utcMs, 1797413400123);
    EXPECT_EQ(r->line, GetParam().line);
    EXPECT_EQ(scanRecordTime(payload), 1797413400123);
}

// The quotes row holds text that looks like a seq field, which must not replace the real seq 42.
// The control row's length of 7 takes in the literal's closing NUL, so a zero byte has to survive
// too.
INSTANTIATE_TEST_SUITE_P(
    Lines, RecordPayloadBack,
    testing::Values(LineCase{"plain", "06/10/31/07, 1234.567, 12.3456, 45.3015"},
                    LineCase{"latin1", "06/10/31/07, caf\xe9, \xff\x80, \xa0"},
                    LineCase{"quotes_and_backslashes", "a\"b\\c\"\\\"\"seq\":7,"},
                    LineCase{"control_bytes", std::string("a\x01\x1f\x7f\tb", 7)},
                    LineCase{"empty", ""}),
    [](const testing::TestParamInfo<LineCase>& i) { return i.param.name; });

TEST(StationMessage, CharactersBeyondLatin1BecomeOneQuestionMark) {
    const auto r = parseStationRecord(
        "{\"seq\":1,\"time\":\"2026-12-16T09:30:00.000Z\",\"line\":\"a\xe2\x82\xac\\u20acb\"}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->line, "a??b");
}

struct PageCase {
    const char* name;
    std::string payload;
    bool readable;
};

class HistoryAnswer : public testing::TestWithParam<PageCase> {};

TEST_P(HistoryAnswer, IsReadOnlyWhenWhole) {
    std::string why;
    EXPECT_EQ(parseHistoryPage(GetParam().payload, &why).has_value(), GetParam().readable) << why;
}

const std::string R7 = recordPayload(7, 1797413400000, "x, 1, 2, 3");
const std::string R8 = recordPayload(8, 1797413400010, "x, 1, 2, 3");

// A page is a header line, then one record payload per line, and the two must agree: from 7 with
// count 2 gives next 9. A count of 3 over two records fails, as does seq 8 before 7. An error
// answer is whole too, so it reads.
INSTANTIATE_TEST_SUITE_P(
    Answers, HistoryAnswer,
    testing::Values(
        PageCase{"two_records",
                 "{\"from\":7,\"count\":2,\"next\":9,\"newest\":9}\n" + R7 + "\n" + R8, true},
        PageCase{"caught_up", "{\"from\":10,\"count\":0,\"next\":10,\"newest\":9}", true},
        PageCase{"error", "{\"error\":\"cannot read the request\"}", true},
        PageCase{"count_too_high",
                 "{\"from\":7,\"count\":3,\"next\":10,\"newest\":9}\n" + R7 + "\n" + R8, false},
        PageCase{"out_of_order",
                 "{\"from\":7,\"count\":2,\"next\":9,\"newest\":9}\n" + R8 + "\n" + R7, false},
        PageCase{"no_header", R7, false}, PageCase{"empty", "", false}),
    [](const testing::TestParamInfo<PageCase>& i) { return i.param.name; });

TEST(StationMessage, GoneRangeAndWhetherMoreWaits) {
    const auto gone = parseHistoryPage(
        "{\"from\":101,\"count\":0,\"next\":101,\"newest\":200,\"gone\":[1,100]}", nullptr);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->hasGone);
    EXPECT_EQ(gone->goneFirst, 1u);
    EXPECT_EQ(gone->goneLast, 100u);
    // An empty page is not the end: next 101 is still within newest 200. Only next 201 lies past
    // it.
    EXPECT_FALSE(gone->caughtUp());
    const auto end =
        parseHistoryPage("{\"from\":201,\"count\":0,\"next\":201,\"newest\":200}", nullptr);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->caughtUp());
}

// The strings are compared exactly, so key order and spacing count. An end of 0 leaves out "to",
// and "max" appears only when given.
TEST(StationMessage, RequestsAreTheProtocolsJson) {
    EXPECT_EQ(historyRequest({HistoryStart::Kind::Recording, 0, 0}, 0, 5000),
              "{\"start\":\"recording\",\"max\":5000}");
    EXPECT_EQ(historyRequest({HistoryStart::Kind::Seq, 12, 0}, 40), "{\"from\":12,\"to\":40}");
    EXPECT_EQ(historyRequest({HistoryStart::Kind::Since, 0, 1797413400000}),
              "{\"since\":\"2026-12-16T09:30:00.000Z\"}");
}

struct UrlCase {
    const char* name;
    const char* text;
    const char* station; // nullptr: not valid
};

class StationUrlText : public testing::TestWithParam<UrlCase> {};

TEST_P(StationUrlText, NamesBrokerAndStation) {
    std::string why;
    const auto url = parseStationUrl(GetParam().text, &why);
    // This has to stop the test on a mismatch: past it, a parsed URL means the expected station is
    // not null and can be compared as a string.
    ASSERT_EQ(url.has_value(), GetParam().station != nullptr) << why;
    if (url) {
        EXPECT_EQ(url->station, GetParam().station);
    }
}

// The station becomes one level of an MQTT topic, so a slash or a wildcard in it is refused. A
// user may stand in the URL but a password may not, and the colons inside [::1] are not taken for
// the port's.
INSTANTIATE_TEST_SUITE_P(
    Urls, StationUrlText,
    testing::Values(UrlCase{"plain", "mqtt://broker/lab1-ttyUSB0", "lab1-ttyUSB0"},
                    UrlCase{"user_and_port", "mqtts://viewer@[::1]:8883/lab1", "lab1"},
                    UrlCase{"no_station", "mqtt://broker", nullptr},
                    UrlCase{"empty_station", "mqtt://broker/", nullptr},
                    UrlCase{"station_with_slash", "mqtt://broker/a/b", nullptr},
                    UrlCase{"wildcard", "mqtt://broker/+", nullptr},
                    UrlCase{"password", "mqtt://u:p@broker/lab1", nullptr},
                    UrlCase{"bad_scheme", "http://broker/lab1", nullptr}),
    [](const testing::TestParamInfo<UrlCase>& i) { return i.param.name; });

} // namespace
