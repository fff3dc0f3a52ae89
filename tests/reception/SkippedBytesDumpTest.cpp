/*
 * Compares the text report on dropped bytes with complete expected dumps. Each case gives runs of
 * bytes with a reason, a starting offset and arrival times, plus the total number dropped. The
 * report opens with that total, then gives each run a heading and hex rows of sixteen bytes. Times
 * print in local time, so the test fixes the zone before it asks for the dump.
 */
#include "reception/SkippedBytesDump.h"

#include "TimeZoneScope.h"

#include <gtest/gtest.h>

namespace {

using Reason = SkippedBytes::Reason;

// Milliseconds since 1970, chosen to fall on a whole second so that small additions show directly
// in the milliseconds printed.
constexpr std::int64_t At = 1'800'000'000'000; // 2027-01-15 08:00:00.000 UTC

using Run = SkippedBytes::Run;

struct DumpCase {
    std::string name;
    std::vector<SkippedBytes::Run> runs;
    // The total dropped, which may exceed the bytes held in runs; the heading then says how many
    // are shown below.
    std::uint64_t noted;
    std::string dump;
};

// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const DumpCase& c, std::ostream* os) {
    *os << c.name;
}

class DumpTest : public testing::TestWithParam<DumpCase> {};

// The rows are as `hexdump -C` lays out the same bytes, at the line's offsets.
TEST_P(DumpTest, LaysTheRunsOutLikeAHexDump) {
    // The named object must live until the dump is made. Without it the expected hours would match
    // only on a machine set to UTC.
    const TimeZoneScope zone("UTC0");
    const DumpCase& c = GetParam();
    EXPECT_EQ(skippedBytesDump(c.runs, c.noted), c.dump);
}

// Offsets are those of the dropped bytes, not of the dump: a run at 0x40 puts its 17th byte in a
// row at 0x50, and the last 3 of 5000 bytes start at 4997, which is 0x1385. An offset of
// 0x100000000 takes nine digits instead of being cut to eight. A run whose two times are equal
// prints one time, and zero times print as unknown. The STX literal stands apart from the letters
// because ABCDEF would otherwise be read as part of its hex escape.
INSTANTIATE_TEST_SUITE_P(
    Runs, DumpTest,
    testing::Values(
        DumpCase{"NothingDropped", {}, 0, "No byte dropped\n"},
        DumpCase{"OneByte",
                 {Run{Reason::NoiseBeforeStx, 0, At, At, "x"}},
                 1,
                 "Bytes dropped: 1\n"
                 "\n"
                 "Resync (no STX), 1 byte, 2027-01-15 08:00:00.000\n"
                 "00000000  78                                                |x|\n"},
        DumpCase{
            "ExactlyOneRow",
            {Run{Reason::NoiseBeforeStx, 0x40, At, At + 15, "0123456789abcdef"}},
            16,
            "Bytes dropped: 16\n"
            "\n"
            "Resync (no STX), 16 bytes, 2027-01-15 08:00:00.000 to 2027-01-15 08:00:00.015\n"
            "00000040  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"},
        DumpCase{"SeventeenBytesTakeASecondRowAtTheNextOffset",
                 {Run{Reason::NoiseBeforeStx, 0x40, At, At + 16, "0123456789abcdefg"}},
                 17,
                 "Bytes dropped: 17\n"
                 "\n"
                 "Resync (no STX), 17 bytes, 2027-01-15 08:00:00.000 to 2027-01-15 08:00:00.016\n"
                 "00000040  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
                 "00000050  67                                                |g|\n"},
        DumpCase{
            "NonPrintableBytesAreDotsInTheText",
            {Run{Reason::NoiseBeforeStx, 7, At, At, std::string("\x00\x02\n\x7f\x80\xff A~", 9)}},
            9,
            "Bytes dropped: 9\n"
            "\n"
            "Resync (no STX), 9 bytes, 2027-01-15 08:00:00.000\n"
            "00000007  00 02 0a 7f 80 ff 20 41  7e                       |...... A~|\n"},
        DumpCase{
            "TwoRunsEachUnderItsReason",
            {Run{Reason::NoiseBeforeStx, 0, At, At + 2, "xyz"},
             Run{Reason::NoLineFeed, 0x23, At + 1500, At + 1531,
                 "\x02"
                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234\r"}},
            35,
            "Bytes dropped: 35\n"
            "\n"
            "Resync (no STX), 3 bytes, 2027-01-15 08:00:00.000 to 2027-01-15 08:00:00.002\n"
            "00000000  78 79 7a                                          |xyz|\n"
            "\n"
            "Bad last byte (no LF), 32 bytes, 2027-01-15 08:00:01.500 to 2027-01-15 "
            "08:00:01.531\n"
            "00000023  02 41 42 43 44 45 46 47  48 49 4a 4b 4c 4d 4e 4f  |.ABCDEFGHIJKLMNO|\n"
            "00000033  50 51 52 53 54 55 56 57  58 59 5a 31 32 33 34 0d  |PQRSTUVWXYZ1234.|\n"},
        DumpCase{"OnlyTheLastBytesKeptAreCountedApart",
                 {Run{Reason::NoiseBeforeStx, 4997, At, At, "abc"}},
                 5000,
                 "Bytes dropped: 5000, the last 3 below\n"
                 "\n"
                 "Resync (no STX), 3 bytes, 2027-01-15 08:00:00.000\n"
                 "00001385  61 62 63                                          |abc|\n"},
        DumpCase{"WithoutAClockTheTimeIsUnknown",
                 {Run{Reason::NoLineFeed, 0x1'0000'0000, 0, 0, "#"}},
                 1,
                 "Bytes dropped: 1\n"
                 "\n"
                 "Bad last byte (no LF), 1 byte, time unknown\n"
                 "100000000  23                                                |#|\n"}),
    [](const testing::TestParamInfo<DumpCase>& p) { return p.param.name; });

} // namespace
