/*
 * Compares the JSON built for a recorded line with the exact text expected, then parses it to see
 * that it gives back the same line and numbers. Fixed lines cover the layout, the escaping and the
 * character set, and the shared list of odd lines covers which fields count as numbers. In each
 * case there are three values, with null for what is not a number.
 */
#include "publish/RecordPayload.h"

#include "OddRecordLines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <ostream>

namespace {

// 2026-12-16T09:30:00.123Z
constexpr std::int64_t T = 1797413400123;

// The text before the first comma is no value: the three numbers come from the fields after it.
TEST(RecordPayload, HoldsSeqTimeLineAndValues) {
    EXPECT_EQ(recordPayload(1234, T, "06/10/31/07, 1234.567, 12.3456, 45.3015"),
              R"({"seq":1234,"time":"2026-12-16T09:30:00.123Z",)"
              R"("line":"06/10/31/07, 1234.567, 12.3456, 45.3015",)"
              R"("values":[1234.567,12.3456,45.3015]})");
}

// The x must survive, so a caller can collect several payloads in one buffer. A single number
// after the comma gives three nulls, not 1 and two nulls.
TEST(RecordPayload, IsAppendedToWhatTheBufferHolds) {
    std::string out = "x";
    appendRecordPayload(1, T, "a, 1", out);
    EXPECT_EQ(out, R"(x{"seq":1,"time":"2026-12-16T09:30:00.123Z","line":"a, 1",)"
                   R"("values":[null,null,null]})");
}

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

TEST_P(PayloadOfLine, KeepsTheLineAndReadsEachField) {
    const LineCase& c = GetParam();
    const std::string payload = recordPayload(7, T, c.line);
    // Compared as text, so the order of the keys and the absence of spaces are fixed too.
    EXPECT_EQ(payload, std::string(R"({"seq":7,"time":"2026-12-16T09:30:00.123Z","line":)") +
                           c.jsonLine + R"(,"values":)" + c.jsonValues + "}");
    // Whatever the line holds, the payload is JSON that gives the line back.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(payload), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << payload;
    // Each byte of the line stands for one Latin-1 character: byte E9 goes out as the two UTF-8
    // bytes C3 A9 and is read back as the same single character.
    EXPECT_EQ(doc.object().value(QStringLiteral("line")).toString(),
              QString::fromLatin1(c.line.data(), static_cast<qsizetype>(c.line.size())));
}

// +3 becomes 3 because JSON allows no plus sign. The literal with the control byte is split
// because a hex escape takes in all hex digits that follow, and the b would become part of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PayloadOfLine,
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

// Always three values: each the number the grammar reads, or null.
TEST_P(PayloadValues, AreTheNumbersOfTheGrammar) {
    const oddlines::Line& line = GetParam();
    const QJsonArray values =
        QJsonDocument::fromJson(QByteArray::fromStdString(recordPayload(1, T, line.fullLine)))
            .object()
            .value(QStringLiteral("values"))
            .toArray();
    // Stops here on a wrong count, before the loop reads an element that is not there.
    ASSERT_EQ(values.size(), 3);
    for (int v = 0; v < 3; ++v) {
        const oddlines::Value& want = line.values[static_cast<std::size_t>(v)];
        // The odd line has no text for a value that is not a number; the payload must then hold a
        // real null, not a 0.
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

} // namespace
