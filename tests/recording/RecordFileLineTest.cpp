/*
 * Tests how lines of a record file are read back. The form of the file is first told from its
 * opening text: a recording, or a save with full or short lines. Each line is then parsed under
 * that form into a time, a full line and a short line, or refused. Saved lines may start with a
 * local time, which the tests build with the same function that formats arrival times.
 */
#include "recording/RecordFileLine.h"

#include "reception/ArrivalTime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Formatting the moment in the machine's own zone keeps the expected result right wherever the
// tests run.
std::string localPrefix(std::int64_t utcMs) {
    std::string s;
    appendLocalTime(utcMs, s);
    return s + ", ";
}

constexpr std::int64_t At = 1797413400123; // 2026-12-16T09:30:00.123Z

TEST(RecordFileForm, IsToldFromTheFirstLines) {
    const std::string full = "12/34/56/78, 1.5, 2, 3\r\n";
    const std::string shortLine = "1.5, 2, 3\r\n";
    EXPECT_EQ(detectRecordFileForm("2026-12-16T09:30:00.123Z\t" + full), RecordFileForm::Recording);
    EXPECT_EQ(detectRecordFileForm(full + full), RecordFileForm::SavedFull);
    // A leading local time does not decide the form; what follows it does, so the same prefix
    // appears with both saved forms.
    EXPECT_EQ(detectRecordFileForm(localPrefix(At) + full), RecordFileForm::SavedFull);
    EXPECT_EQ(detectRecordFileForm(shortLine + shortLine), RecordFileForm::SavedShort);
    EXPECT_EQ(detectRecordFileForm(localPrefix(At) + shortLine), RecordFileForm::SavedShort);
    // An empty text has neither a recording's time nor a stamp, so it falls to the short form.
    EXPECT_EQ(detectRecordFileForm(""), RecordFileForm::SavedShort);
    // A damaged first line does not hide the recording after it.
    EXPECT_EQ(detectRecordFileForm("garbage\r\n2026-12-16T09:30:00.123Z\t" + full),
              RecordFileForm::Recording);
}

struct LineCase {
    const char* name;
    RecordFileForm form;
    std::string line; // without its LF
    // When this is false the line must be refused, and the three members after it are not
    // compared.
    bool record;
    // Zero where the line carries no time that can be read.
    std::int64_t utcMs;
    const char* full;
    const char* shortLine;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordFileLines : public testing::TestWithParam<LineCase> {};

TEST_P(RecordFileLines, AreRecordsOrNot) {
    const LineCase& c = GetParam();
    const std::optional<FileRecord> r = parseRecordFileLine(c.line, c.form);
    ASSERT_EQ(r.has_value(), c.record);
    // A refused line is a complete pass here, and there is no record to look into.
    if (!r) return;
    EXPECT_EQ(r->utcMs, c.utcMs);
    EXPECT_EQ(r->fullLine, c.full);
    EXPECT_EQ(r->shortLine, c.shortLine);
}

// The lines have lost their LF but must still end in CR, so a line cut off in the middle of
// writing is not taken for a record. A lone CR is a record with empty text. A short line has no
// stamp to restore, so it serves as the full line too. Month 13 makes no valid time, so that
// prefix stays in the text and the time is 0, instead of the line being refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFileLines,
    testing::Values(
        LineCase{"Recording", RecordFileForm::Recording,
                 "2026-12-16T09:30:00.123Z\t12/34/56/78, 1.5, 2, 3\r", true, At,
                 "12/34/56/78, 1.5, 2, 3", "1.5, 2, 3"},
        LineCase{"RecordingWithoutCr", RecordFileForm::Recording,
                 "2026-12-16T09:30:00.123Z\t12/34/56/78, 1.5, 2, 3", false, 0, "", ""},
        LineCase{"RecordingWithANul", RecordFileForm::Recording,
                 std::string("2026-12-16T09:30:00.123Z\t12/34\0/56/78\r", 37), false, 0, "", ""},
        LineCase{"SavedFull", RecordFileForm::SavedFull, "12/34/56/78, 1.5, 2, 3\r", true, 0,
                 "12/34/56/78, 1.5, 2, 3", "1.5, 2, 3"},
        LineCase{"SavedFullWithTime", RecordFileForm::SavedFull,
                 localPrefix(At) + "12/34/56/78, 1.5, 2, 3\r", true, At, "12/34/56/78, 1.5, 2, 3",
                 "1.5, 2, 3"},
        LineCase{"SavedShortStandsForItsFullLine", RecordFileForm::SavedShort,
                 localPrefix(At) + "1.5, 2, 3\r", true, At, "1.5, 2, 3", "1.5, 2, 3"},
        LineCase{"SavedEmptyLineIsARecord", RecordFileForm::SavedShort, "\r", true, 0, "", ""},
        LineCase{"SavedWithoutCr", RecordFileForm::SavedShort, "1.5, 2, 3", false, 0, "", ""},
        LineCase{"SavedWithAControlByte", RecordFileForm::SavedShort, "1.5,\x01 2\r", false, 0, "",
                 ""},
        LineCase{"SavedTooLong", RecordFileForm::SavedShort, std::string(70000, 'x') + "\r", false,
                 0, "", ""},
        LineCase{"SavedWithAnImpossibleTimeKeepsItAsText", RecordFileForm::SavedShort,
                 "2026-13-16 09:30:00.123, 1\r", true, 0, "2026-13-16 09:30:00.123, 1",
                 "2026-13-16 09:30:00.123, 1"}),
    [](const testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

} // namespace
