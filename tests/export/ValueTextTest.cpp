/*
 * Turns the text of a field into a plain number, or rejects it, and compares the result with the
 * text each case expects. The digits are kept as text, so a number with more digits than a double
 * holds comes out exact. A second test runs the same fields through the plot's readNumber, so that
 * both accept the same fields and mean the same value.
 */
#include "export/ValueText.h"

#include "plot/LineValues.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct ValueCase {
    const char* name;
    std::string field;
    const char* text; // nullptr: not a number
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

std::optional<std::string> valueText(const std::string& field, char point) {
    // The text can be one character longer than the field, because a missing zero before the point
    // is added: -.5 takes three characters and becomes -0.5 with four. The string is cut to what
    // was written afterwards.
    std::string out(field.size() + 1, '\0');
    char* const end = writeValueText(field, point, out.data());
    if (!end) return std::nullopt;
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

class ValueText : public testing::TestWithParam<ValueCase> {};

TEST_P(ValueText, IsTheNumberInAFormEveryReaderTakes) {
    const ValueCase& c = GetParam();
    const std::optional<std::string> text = valueText(c.field, '.');
    if (!c.text) {
        EXPECT_FALSE(text) << *text;
        return;
    }
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.text);
    // The point asked for affects the output only. The field itself is still read with a point, so
    // 1234.567 gives 1234,567, and the field 1,5 is no number.
    std::string comma = c.text;
    for (char& ch : comma)
        if (ch == '.') ch = ',';
    EXPECT_EQ(valueText(c.field, ','), comma);
}

// The plot and the export agree on what is a number, and on its value.
TEST_P(ValueText, AgreesWithThePlot) {
    const ValueCase& c = GetParam();
    const float plotted = readNumber(c.field);
    const std::optional<std::string> text = valueText(c.field, '.');
    // A gap is how the plot marks a field that is no number, so exactly the fields without a text
    // must be gaps.
    ASSERT_EQ(text.has_value(), !isGap(plotted));
    if (text) {
        // The plot keeps a float, so the text's value is narrowed to one before they are compared.
        EXPECT_FLOAT_EQ(static_cast<float>(std::strtod(text->c_str(), nullptr)), plotted);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ValueText,
    testing::Values(
        ValueCase{"Plain", "1234.567", "1234.567"}, ValueCase{"Zero", "0", "0"},
        ValueCase{"Integer", "45", "45"}, ValueCase{"PlusAndLeadingZerosGo", "+007.50", "7.50"},
        ValueCase{"ZerosBeforeThePointLeaveOne", "000.25", "0.25"},
        ValueCase{"AllZeros", "0000", "0"}, ValueCase{"NoDigitBeforeThePoint", "-.5", "-0.5"},
        ValueCase{"NoDigitAfterThePoint", "5.", "5"}, ValueCase{"NegativeZero", "-0", "-0"},
        ValueCase{"BlanksAround", " \t12.5  ", "12.5"},
        ValueCase{"ManyDigitsStayExact", "12345678901234567890.123456789",
                  "12345678901234567890.123456789"},
        ValueCase{"Empty", "", nullptr}, ValueCase{"Blanks", "   ", nullptr},
        ValueCase{"PointAlone", ".", nullptr}, ValueCase{"SignAlone", "-", nullptr},
        ValueCase{"TwoPoints", "1.2.3", nullptr}, ValueCase{"TwoSigns", "+-1", nullptr},
        ValueCase{"BlankInside", "1 2", nullptr}, ValueCase{"Exponent", "1e5", nullptr},
        ValueCase{"Letters", "12a.4", nullptr}, ValueCase{"Hexadecimal", "0x1F", nullptr},
        ValueCase{"Infinity", "inf", nullptr}, ValueCase{"DecimalComma", "1,5", nullptr},
        ValueCase{"Quote", "1\"5", nullptr}),
    [](const testing::TestParamInfo<ValueCase>& p) { return std::string(p.param.name); });

} // namespace
