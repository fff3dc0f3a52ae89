/*
 * Checks how the three values of a record line are read as doubles, and when a field counts as no
 * number. One table gives whole lines to readRecordValues and compares all the values, with NaN
 * standing for no number. A random test gives single fields to readRecordValue and compares them
 * with strtod. Both compare exactly, without a tolerance, so a reader that is off by the last bit
 * fails.
 */
#include "filter/RecordValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <random>
#include <string>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct ValuesCase {
    const char* name;
    std::string line;
    RecordValues values;
};

std::ostream& operator<<(std::ostream& os, const ValuesCase& c) {
    return os << c.name;
}

class ReadValues : public testing::TestWithParam<ValuesCase> {};

TEST_P(ReadValues, ReadsEachFieldAsTheDecimalItIsOrNotANumber) {
    const ValuesCase& c = GetParam();
    const RecordValues got = readRecordValues(c.line);
    for (std::size_t v = 0; v < got.size(); ++v) {
        // NaN is not equal to itself, so EXPECT_EQ would fail even where NaN is the right answer.
        if (std::isnan(c.values[v]))
            EXPECT_TRUE(std::isnan(got[v])) << "v" << v + 1 << " = " << got[v];
        else
            EXPECT_EQ(got[v], c.values[v]) << "v" << v + 1; // the nearest double, exactly
    }
}

// Fields are parted by a comma with a blank after it: "1,5" stays one field and is no number,
// while the fields after it keep their places. A wrong number of fields makes all three values
// NaN, not just the missing or extra one.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadValues,
    testing::Values(
        ValuesCase{
            "ARecord", "06/10/31/07, 1234.567, 12.3456, 45.3015", {1234.567, 12.3456, 45.3015}},
        ValuesCase{"SignsAndBlanks", "06/10/31/07, -0.5, +7 ,  \t3.", {-0.5, 7, 3}},
        ValuesCase{"APointFirst", "06/10/31/07, .25, -.5, 0", {0.25, -0.5, 0}},
        ValuesCase{"LettersAreNoNumber", "06/10/31/10, Temp\xE9rature, 1e3, inf", {NaN, NaN, NaN}},
        ValuesCase{"EmptyAndBlankFields", "06/10/31/07, , \t, 7", {NaN, NaN, 7}},
        ValuesCase{"TwoPointsOrSigns", "06/10/31/07, 1.2.3, +-1, --1", {NaN, NaN, NaN}},
        ValuesCase{"ALoneSignOrPoint", "06/10/31/07, -, ., +", {NaN, NaN, NaN}},
        ValuesCase{"ACommaWithoutABlankStaysInItsField", "06/10/31/07, 1,5, 2, 3", {NaN, 2, 3}},
        ValuesCase{"AFifthFieldTellsNothing", "06/10/31/07, 1, 2, 3, 4", {NaN, NaN, NaN}},
        ValuesCase{"TooFewFields", "06/10/31/07, 1, 2", {NaN, NaN, NaN}},
        ValuesCase{"NoRoomForAStamp", "x, 1, 2, 3", {NaN, NaN, NaN}},
        ValuesCase{"NoCommaAtAll", "1234.567", {NaN, NaN, NaN}},
        ValuesCase{"ManyDigits",
                   "06/10/31/07, 000000000000000000001234.5670000000000000, 0, 0",
                   {1234.567, 0, 0}}),
    [](const testing::TestParamInfo<ValuesCase>& p) { return std::string(p.param.name); });

} // namespace

namespace {

// Every decimal reads as the C library reads it: the nearest double, short or long.
TEST(ReadValues, AnyDecimalIsTheNearestDouble) {
    std::mt19937_64 random(31);
    for (int round = 0; round < 200000; ++round) {
        std::string field;
        if (random() % 2) field += '-';
        // Up to 24 digits, more than a double or a 64-bit integer can hold exactly, so rounding is
        // tested as well as short fields.
        const int digits = 1 + static_cast<int>(random() % 24);
        // Runs from -1 to digits. The loop puts the point before digit i, so 0 gives a field such
        // as ".25", and the value digits, which i never reaches, gives none.
        const int point = static_cast<int>(random() % (digits + 2)) - 1; // -1: none
        for (int i = 0; i < digits; ++i) {
            if (i == point) field += '.';
            field += static_cast<char>('0' + random() % 10);
        }
        const double expected = std::strtod(field.c_str(), nullptr);
        // A NaN result fails here too, as it equals nothing. ASSERT stops at the first bad field
        // instead of reporting thousands.
        ASSERT_EQ(readRecordValue(field), expected) << field;
    }
}

} // namespace
