/*
 * Checks the text an exporter produces, as CSV and as JSON Lines, byte for byte against expected
 * strings. Records go in through add; the exporter gathers their text and hands it in pieces to a
 * sink, here mostly a lambda that appends to a string, and finish sends what is still held. The
 * tests therefore compare the output after finish. Parameterised cases cover columns, profiles,
 * quoting, numbers and time ranges, while the plain tests cover the size of the pieces, very long
 * values and a sink that refuses. A record time of 0 stands for an unknown time.
 */
#include "export/RecordExporter.h"

#include "ExportSupport.h"
#include "OddRecordLines.h"
#include "store/RecordStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace exporttest;

namespace {

using Columns = std::vector<ExportColumn>;
constexpr auto Utc = ExportColumn::UtcTime;
constexpr auto Local = ExportColumn::LocalTime;
constexpr auto Stamp = ExportColumn::Stamp;
constexpr auto V1 = ExportColumn::Value1;
constexpr auto V2 = ExportColumn::Value2;
constexpr auto V3 = ExportColumn::Value3;

const std::string Line = "06/10/31/07, 1234.567, 12.3456, 45.3015";

ExportOptions csv(Columns columns, CsvProfile profile = CsvProfile::Comma) {
    ExportOptions o;
    o.profile = profile;
    o.columns = std::move(columns);
    return o;
}

// JSON ignores the profile's decimal comma. The parameter is there so that a case can pass
// Semicolon and still expect 1234.567.
ExportOptions json(Columns columns, CsvProfile profile = CsvProfile::Comma) {
    ExportOptions o = csv(std::move(columns), profile);
    o.format = ExportFormat::JsonLines;
    return o;
}

std::string exportAll(const ExportOptions& options, const std::vector<Record>& records) {
    std::string out;
    // The sink keeps a reference to out, which is declared before the exporter and so outlives it.
    // Its result decides whether the export goes on: false marks it as failed.
    RecordExporter exporter(options, [&](const char* data, std::size_t size) {
        out.append(data, size);
        return true;
    });
    for (const Record& r : records)
        EXPECT_TRUE(exporter.add(r.utcMs, r.fullLine, r.shortLine));
    // A short export reaches the sink here for the first time, header included, so out must not be
    // read earlier.
    EXPECT_TRUE(exporter.finish());
    return out;
}

// GoogleTest makes name part of the test's name, so it has to be unique among the cases and
// consist of letters and digits.
struct FormatCase {
    const char* name;
    ExportOptions options;
    std::vector<Record> records;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class ExportFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(ExportFormats, WriteEachRecordAsExpected) {
    // Local times depend on the process's zone. In December Berlin is one hour ahead of UTC, hence
    // 09:30:00.123Z beside 10:30:00.123+01:00 in the expected text. The scope has to live until
    // the export is done.
    const TimeZoneScope berlin("Europe/Berlin");
    const FormatCase& c = GetParam();
    EXPECT_EQ(exportAll(c.options, c.records), c.expected);
}

// Values in a record are parted by a comma and a blank, so 1,5 stays one field, is no number and
// comes out empty while 2 and 3 survive. The semicolon profile also writes a decimal comma:
// 1234.567 becomes 1234,567 and needs no quotes there. A quote inside a CSV field is doubled and
// the field put in quotes. The letter d after the byte e9 is spelt as an escape of its own, since
// a hex escape takes in every hex digit that follows and would swallow a plain d.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportFormats,
    testing::Values(
        FormatCase{"CsvCommaEveryColumn",
                   ExportOptions{},
                   {fromStore(At, Line)},
                   "utc_time,local_time,stamp,value1,value2,value3\r\n"
                   "2026-12-16T09:30:00.123Z,2026-12-16T10:30:00.123+01:00,06/10/31/07,"
                   "1234.567,12.3456,45.3015\r\n"},
        FormatCase{"CsvSemicolonWithDecimalComma",
                   csv({Stamp, V1, V2, V3}, CsvProfile::Semicolon),
                   {fromStore(At, "06/10/31/07, 1234.567, -.5, 0")},
                   "stamp;value1;value2;value3\r\n06/10/31/07;1234,567;-0,5;0\r\n"},
        FormatCase{"ColumnsInTheOrderGiven",
                   csv({V3, Stamp, Utc}),
                   {fromStore(At, Line)},
                   "value3,stamp,utc_time\r\n45.3015,06/10/31/07,2026-12-16T09:30:00.123Z\r\n"},
        FormatCase{"AnUnknownTimeIsAnEmptyField",
                   csv({Utc, Local, V1}),
                   {fromStore(0, Line)},
                   "utc_time,local_time,value1\r\n,,1234.567\r\n"},
        FormatCase{
            "CommaProfileQuotesCommasAndQuotes",
            csv({Stamp, V1}),
            {fromStore(At, "06,10/31/07, 1, 2, 3"), fromStore(At, "06/1\"/31/07, 1, 2, 3"),
             fromStore(At, "06;10/31/07, 1, 2, 3")},
            "stamp,value1\r\n\"06,10/31/07\",1\r\n\"06/1\"\"/31/07\",1\r\n06;10/31/07,1\r\n"},
        FormatCase{"SemicolonProfileQuotesSemicolonsAndQuotes",
                   csv({Stamp, V1}, CsvProfile::Semicolon),
                   {fromStore(At, "06,10/31/07, 1.5, 2, 3"),
                    fromStore(At, "06/1\"/31/07, 1.5, 2, 3"),
                    fromStore(At, "06;10/31/07, 1.5, 2, 3")},
                   "stamp;value1\r\n06,10/31/07;1,5\r\n\"06/1\"\"/31/07\";1,5\r\n"
                   "\"06;10/31/07\";1,5\r\n"},
        FormatCase{"Latin1BytesAreWrittenAsUtf8",
                   csv({Stamp}),
                   {fromStore(At, "\xe9\xb5/10/31/07, 1, 2, 3")},
                   "stamp\r\n\xc3\xa9\xc2\xb5/10/31/07\r\n"},
        FormatCase{"ValuesThatAreNotNumbersAreEmpty",
                   csv({V1, V2, V3}),
                   {fromStore(At, "06/10/31/07, 12a.4, x, +007.50")},
                   "value1,value2,value3\r\n,,7.50\r\n"},
        FormatCase{"ACommaInsideAValueSpoilsOnlyThatValue",
                   csv({V1, V2, V3}),
                   {fromStore(At, "06/10/31/07, 1,5, 2, 3")},
                   "value1,value2,value3\r\n,2,3\r\n"},
        FormatCase{"WithoutExactlyThreeValuesNoneIsKnown",
                   csv({V1, V2, V3}),
                   {fromStore(At, "06/10/31/07, 1, 2"), fromStore(At, "06/10/31/07, 1, 2, 3, 4"),
                    fromStore(At, "06/10/31/07")},
                   "value1,value2,value3\r\n,,\r\n,,\r\n,,\r\n"},
        FormatCase{"AShortLineAloneHasValuesButNoStamp",
                   csv({Stamp, V1, V2, V3}),
                   {shortOnly(0, "1.5, 2, 3")},
                   "stamp,value1,value2,value3\r\n,1.5,2,3\r\n"},
        FormatCase{"NoRecordsGiveTheHeaderAlone", csv({Utc, V1}), {}, "utc_time,value1\r\n"},
        FormatCase{"JsonLinesEveryColumn",
                   json(allExportColumns()),
                   {fromStore(At, Line)},
                   "{\"utc_time\":\"2026-12-16T09:30:00.123Z\",\"local_time\":\"2026-12-16T10:"
                   "30:00.123+01:00\",\"stamp\":\"06/10/31/07\",\"value1\":1234.567,\"value2\":"
                   "12.3456,\"value3\":45.3015}\n"},
        FormatCase{
            "JsonEscapesTextAndWritesNull",
            json({Utc, Local, Stamp, V1, V2}),
            {fromStore(0, "0\"/\\b/\xe9\x64/gh, x, -.5, 3")},
            "{\"utc_time\":null,\"local_time\":null,\"stamp\":\"0\\\"/\\\\b/\xc3\xa9\x64/gh\","
            "\"value1\":null,\"value2\":-0.5}\n"},
        FormatCase{"JsonNumbersKeepTheirPointInAnyProfile",
                   json({V1}, CsvProfile::Semicolon),
                   {fromStore(At, Line)},
                   "{\"value1\":1234.567}\n"},
        FormatCase{"JsonStampOfAShortLineAloneIsNull",
                   json({Stamp, V3}),
                   {shortOnly(At, "1.5, 2, 3")},
                   "{\"stamp\":null,\"value3\":3}\n"}),
    [](const testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.name); });

// An empty optional leaves its side open. The times in exported have to keep the order in which
// the test adds them, because the expected rows are built from them one after another.
struct RangeCase {
    const char* name;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
    std::vector<std::int64_t> exported; // of At - 1, At, At + 1, At + 9, At + 10, At + 11, 0
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ExportTimeRanges : public testing::TestWithParam<RangeCase> {};

// The seven times lie on, just inside and just outside the ends of At to At + 10, and the last one
// is unknown. Once either end is set, the record without a time is left out; with no range it is
// exported with an empty field.
TEST_P(ExportTimeRanges, HoldBothEndsAndNoUnknownTime) {
    const RangeCase& c = GetParam();
    ExportOptions options = csv({Utc});
    options.fromMs = c.from;
    options.toMs = c.to;
    std::vector<Record> records;
    for (const std::int64_t t : {At - 1, At, At + 1, At + 9, At + 10, At + 11, std::int64_t{0}})
        records.push_back(fromStore(t, Line));
    std::string expected = "utc_time\r\n";
    for (const std::int64_t t : c.exported)
        expected += (t == 0 ? std::string() : recordTimeText(t)) + "\r\n";

    std::string out;
    RecordExporter exporter(options, [&](const char* data, std::size_t size) {
        out.append(data, size);
        return true;
    });
    for (const Record& r : records)
        exporter.add(r.utcMs, r.fullLine, r.shortLine);
    ASSERT_TRUE(exporter.finish());
    EXPECT_EQ(out, expected);
    // A record counts on one side or the other. For FromAndToBothBelong four are exported and
    // three lie outside: At - 1, At + 11 and the one without a time.
    EXPECT_EQ(exporter.exported(), c.exported.size());
    EXPECT_EQ(exporter.outsideRange(), records.size() - c.exported.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportTimeRanges,
    testing::Values(RangeCase{"NoRangeTakesEveryRecord",
                              {},
                              {},
                              {At - 1, At, At + 1, At + 9, At + 10, At + 11, 0}},
                    RangeCase{"FromAndToBothBelong", At, At + 10, {At, At + 1, At + 9, At + 10}},
                    RangeCase{"FromAlone", At + 10, {}, {At + 10, At + 11}},
                    RangeCase{"ToAlone", {}, At, {At - 1, At}},
                    RangeCase{"OneMoment", At + 1, At + 1, {At + 1}},
                    RangeCase{"NothingInRange", At + 2, At + 8, {}}),
    [](const testing::TestParamInfo<RangeCase>& p) { return std::string(p.param.name); });

// The output leaves in pieces of at most a mebibyte: an export of any size holds no more.
TEST(RecordExporter, WritesInPiecesThatAddUpToTheWhole) {
    const ExportOptions options = csv({Utc, Stamp, V1, V2, V3});
    std::string out;
    std::size_t pieces = 0, largest = 0;
    RecordExporter exporter(options, [&](const char* data, std::size_t size) {
        ++pieces;
        largest = std::max(largest, size);
        out.append(data, size);
        return true;
    });
    // A row takes 63 bytes: 24 for the time, 11 for the stamp, 8, 7 and 7 for the values, four
    // commas and CR LF. 40,000 rows make 2,520,000 bytes, more than two mebibytes, so at least
    // three pieces are needed. The times differ from row to row, so a row lost or doubled where
    // two pieces meet would show.
    constexpr int Records = 40000;
    for (int i = 0; i < Records; ++i)
        ASSERT_TRUE(exporter.add(At + i, Line, shortLineOf(Line)));
    ASSERT_TRUE(exporter.finish());
    EXPECT_GT(pieces, 1u);
    EXPECT_LE(largest, std::size_t{1} << 20);
    std::string expected = "utc_time,stamp,value1,value2,value3\r\n";
    for (int i = 0; i < Records; ++i)
        expected += recordTimeText(At + i) + ",06/10/31/07,1234.567,12.3456,45.3015\r\n";
    EXPECT_EQ(out, expected);
}

TEST(RecordExporter, AValueOfAnyLengthIsWrittenWhole) {
    const std::string digits =
        std::string(300, '7') + "." + std::string(RecordStore::MaxLineLength - 400, '5');
    const std::string line = "06/10/31/07, " + digits + ", 2, 3";
    EXPECT_EQ(exportAll(csv({V1, V3}), {fromStore(At, line), fromStore(At, line)}),
              "value1,value3\r\n" + digits + ",3\r\n" + digits + ",3\r\n");
}

class ExportValues : public testing::TestWithParam<oddlines::Line> {};

// CSV and JSON write each value's exact text where the grammar reads a number, else nothing.
TEST_P(ExportValues, AreTheExactTextsOfTheGrammar) {
    // The expected rows come from the case alone, where a null text marks a value that is no
    // number. Texts 1.5, null and 3 give 1.5,,3 in CSV, and in JSON the second value is null.
    const oddlines::Line& line = GetParam();
    std::string csvRow, jsonRow = "{";
    for (std::size_t v = 0; v < 3; ++v) {
        const char* text = line.values[v].text;
        csvRow += (v ? "," : "") + std::string(text ? text : "");
        jsonRow +=
            (v ? ",\"value" : "\"value") + std::to_string(v + 1) + "\":" + (text ? text : "null");
    }
    const std::vector<Record> records{fromStore(At, line.fullLine)};
    EXPECT_EQ(exportAll(csv({V1, V2, V3}), records), "value1,value2,value3\r\n" + csvRow + "\r\n");
    EXPECT_EQ(exportAll(json({V1, V2, V3}), records), jsonRow + "}\n");
}

INSTANTIATE_TEST_SUITE_P(Lines, ExportValues, testing::ValuesIn(oddlines::all()),
                         [](const testing::TestParamInfo<oddlines::Line>& p) {
                             return std::string(p.param.name);
                         });

// The first refusal is final: add and finish return false from then on, and the sink is not called
// again.
TEST(RecordExporter, AFailedWriteStopsIt) {
    int calls = 0;
    RecordExporter exporter(csv({Utc, Stamp, V1, V2, V3}), [&](const char*, std::size_t) {
        ++calls;
        return false;
    });
    bool added = true;
    int n = 0;
    // Adds succeed until enough text has gathered for a piece. With rows of 63 bytes a mebibyte is
    // full after some 16,600 of them; the limit of a million ends the loop should the sink never
    // be reached.
    for (; added && n < 1000000; ++n)
        added = exporter.add(At + n, Line, shortLineOf(Line));
    EXPECT_FALSE(added) << "a mebibyte of records never reached the sink";
    EXPECT_TRUE(exporter.failed());
    EXPECT_FALSE(exporter.add(At, Line, shortLineOf(Line)));
    EXPECT_FALSE(exporter.finish());
    EXPECT_EQ(calls, 1);
}

// One row does not fill a piece, so add succeeds and the sink is first asked by finish. A caller
// that ignores the result of finish would take a lost export for a whole one.
TEST(RecordExporter, AFailureAtTheEndIsReported) {
    RecordExporter exporter(csv({Utc}), [](const char*, std::size_t) { return false; });
    EXPECT_TRUE(exporter.add(At, Line, shortLineOf(Line)));
    EXPECT_FALSE(exporter.finish());
}

} // namespace
