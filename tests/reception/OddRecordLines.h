#pragma once

// Record lines with odd value fields, and what each field reads as (RecordFields.h). Every
// reader of values (the grammar itself, the plot, the export, the payload) runs this one table,
// so that they cannot come to differ.

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace oddlines {

struct Value {
    const char* text; // the exact text an export writes; nullptr: not a number
    double number;
};
constexpr Value None{nullptr, 0};

struct Line {
    const char* name;
    std::string fullLine;
    std::array<Value, 3> values;
};

inline void PrintTo(const Line& l, std::ostream* os) {
    *os << l.name;
}

inline std::string stamped(const std::string& shortLine) {
    return "06/10/31/07, " + shortLine;
}

inline std::vector<Line> all() {
    static const std::string manyDigits = "123456789012345678901234567890.5";
    static const std::string tiny = "-0." + std::string(400, '0') + "17"; // below a double's least
    static const std::string beyondDouble = std::string(310, '9');
    return {
        {"AFormattedRecord",
         stamped("1234.567, 12.3456, 45.3015"),
         {{{"1234.567", 1234.567}, {"12.3456", 12.3456}, {"45.3015", 45.3015}}}},
        {"SignsAndLeadingZerosGo",
         stamped("+007.50, -0.5, -.25"),
         {{{"7.50", 7.5}, {"-0.5", -0.5}, {"-0.25", -0.25}}}},
        {"ATrailingPointAndZeros",
         stamped("5., 0000, 000.0001"),
         {{{"5", 5}, {"0", 0}, {"0.0001", 0.0001}}}},
        {"NegativeZero", stamped("-0, -0.0, 0.0"), {{{"-0", -0.0}, {"-0.0", -0.0}, {"0.0", 0}}}},
        {"BlanksAroundButNotInside",
         stamped(" 12.5 , 1 2, \t7"),
         {{{"12.5", 12.5}, None, {"7", 7}}}},
        {"AnExponentIsNoNumber", stamped("1e3, 1234.e67, 1E-2"), {{None, None, None}}},
        {"InfNanAndHexAreNoNumbers", stamped("inf, nan, 0x1A"), {{None, None, None}}},
        {"ASignOrPointAloneOrTwice", stamped("-, 1.2.3, +-1"), {{None, None, None}}},
        {"LettersMakeNoNumber",
         stamped("12AB.567, 12.3456, 45.3O15"),
         {{None, {"12.3456", 12.3456}, None}}},
        {"EmptyAndBlankFields", stamped(", ,    "), {{None, None, None}}},
        {"AnEmptyFieldBetweenNumbers", stamped("1, , 3"), {{{"1", 1}, None, {"3", 3}}}},
        {"AFifthCommaStaysInItsField",
         stamped("12,4.567, 12.3456, 45.3015"),
         {{None, {"12.3456", 12.3456}, {"45.3015", 45.3015}}}},
        {"AFifthFieldLeavesNoValue", stamped("1, 2, 3, 4"), {{None, None, None}}},
        {"ACommaInTheStampChangesNoValue",
         "06/1,/31/07, 1234.567, 12.3456, 45.3015",
         {{{"1234.567", 1234.567}, {"12.3456", 12.3456}, {"45.3015", 45.3015}}}},
        {"TwoFieldsLeaveNoValue", stamped("1, 2"), {{None, None, None}}},
        {"ALineCutShortHasNoValue", "06/10/31", {{None, None, None}}},
        {"AnEmptyLineHasNoValue", "", {{None, None, None}}},
        {"HugeNumbersStayExactUntilBeyondADouble",
         stamped(manyDigits + ", " + tiny + ", " + beyondDouble),
         {{{manyDigits.c_str(), 123456789012345678901234567890.5}, {tiny.c_str(), -0.0}, None}}},
    };
}

} // namespace oddlines
