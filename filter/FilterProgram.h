#pragma once

#include "filter/RecordValues.h"
#include "pattern/Latin1Regex.h"

#include <cstdint>
#include <string>
#include <vector>

// A filter expression compiled (FilterParser.h) into the form RecordFilter evaluates: a tree of
// terms in one vector, each limit worked out once, so that a record costs no allocation and no
// conversion of the expression's numbers or times.
struct FilterTerm {
    enum class Kind : std::uint8_t {
        All,       // every record (the empty expression)
        And,       // children[first, first + count) all hold
        Or,        // one of them holds
        Not,       // children[first] does not hold
        Text,      // texts[first] is in the line
        Regex,     // regexes[first] finds something in the line
        Value,     // values[value] lies in the range [low, high], ends open as told
        ValuePair, // values[value] compares as `compare` with values[other]
        Time,      // the arrival time lies in [from, to), ms since the epoch
        TimeOfDay, // its ms after midnight (UTC or local) lie in [from, to); over midnight
                   // when from >= to
    };
    enum class Compare : std::uint8_t { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

    Kind kind = Kind::All;
    bool outside = false; // Value, Time, TimeOfDay: the record's value or time lies outside (!=)
    bool lowOpen = false;
    bool highOpen = false;
    bool utc = false; // TimeOfDay
    Compare compare = Compare::Equal;
    std::uint8_t value = 0;
    std::uint8_t other = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    double low = 0;
    double high = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
};

struct FilterProgram {
    std::vector<FilterTerm> terms; // the root is terms[root]
    std::uint32_t root = 0;
    std::vector<std::uint32_t> children;
    struct Text {
        std::string bytes; // folded unless matching case
        bool folded;       // it holds a letter: look for it in the line folded
    };
    std::vector<Text> texts;
    std::vector<Latin1Regex> regexes;
    bool usesValues = false;
    bool usesTime = false;
};
