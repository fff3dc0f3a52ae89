/*
 * Decides whether a record passes a compiled filter by walking its tree of terms from the root.
 * compile() has the parser fill a flat program of terms, children, texts and regexes; matches()
 * wraps the line and time in a Subject, and holds() recurses over term indices. The Subject
 * carries what one evaluation has already worked out, so the values are read and the line is
 * folded at most once a record, and only when a term asks.
 */
#include "filter/RecordFilter.h"

#include "filter/FilterParser.h"
#include "pattern/FindBytes.h"
#include "pattern/Latin1Fold.h"

#include <cmath>

struct RecordFilter::Subject {
    std::string_view line;
    std::int64_t time = 0;
    RecordValues values{};
    bool valuesRead = false;
    // Whether m_folded holds this line. The buffer outlives the call, so each Subject starts at
    // false and an earlier record's text is not searched.
    bool folded = false;
};

// compile() starts from this too, so the parser is handed a program that already holds one term.
RecordFilter::RecordFilter() {
    m_program.terms.emplace_back();
}

std::optional<RecordFilter> RecordFilter::compile(std::string_view expression,
                                                  const FilterOptions& options,
                                                  FilterError& error) {
    RecordFilter filter;
    if (!parseFilter(expression, options, filter.m_program, error)) return std::nullopt;
    return filter;
}

bool RecordFilter::showsAll() const {
    return m_program.terms[m_program.root].kind == FilterTerm::Kind::All;
}

bool RecordFilter::matches(std::string_view fullLine, std::int64_t arrivalMs) const {
    Subject subject;
    subject.line = fullLine;
    subject.time = arrivalMs;
    return holds(m_program.root, subject);
}

namespace {

// A line this short is searched byte by byte, each byte mapped (folded) as it is read: cheaper
// than a library search's setup or a folded copy, and its worst case is still small.
constexpr std::size_t ShortLine = 256;

// Only the line's bytes go through map, so the needle must already be folded when map folds. It
// must not be empty, since needle[0] is read.
template <typename Map> bool holdsShort(std::string_view line, std::string_view needle, Map map) {
    // Without this the unsigned subtraction below would wrap to a huge last start.
    if (needle.size() > line.size()) return false;
    const std::size_t last = line.size() - needle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        if (map(line[i]) != needle[0]) continue;
        std::size_t k = 1;
        while (k < needle.size() && map(line[i + k]) == needle[k])
            ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

bool compares(double a, FilterTerm::Compare op, double b) {
    switch (op) {
    case FilterTerm::Compare::Equal:
        return a == b;
    case FilterTerm::Compare::NotEqual:
        return a != b;
    case FilterTerm::Compare::Less:
        return a < b;
    case FilterTerm::Compare::LessEqual:
        return a <= b;
    case FilterTerm::Compare::Greater:
        return a > b;
    case FilterTerm::Compare::GreaterEqual:
        return a >= b;
    }
    return false;
}

} // namespace

bool RecordFilter::holds(std::uint32_t index, Subject& s) const {
    const FilterTerm& t = m_program.terms[index];
    // first is a place in children only for And, Or and Not; Text and Regex terms use it as an
    // index into their own tables.
    const std::uint32_t* children = m_program.children.data() + t.first;
    switch (t.kind) {
    case FilterTerm::Kind::All:
        return true;
    case FilterTerm::Kind::And:
        // An And without children holds, an Or without children does not. The first child that
        // decides ends either loop.
        for (std::uint32_t i = 0; i < t.count; ++i)
            if (!holds(children[i], s)) return false;
        return true;
    case FilterTerm::Kind::Or:
        for (std::uint32_t i = 0; i < t.count; ++i)
            if (holds(children[i], s)) return true;
        return false;
    case FilterTerm::Kind::Not:
        return !holds(children[0], s);
    case FilterTerm::Kind::Text: {
        const FilterProgram::Text& text = m_program.texts[t.first];
        if (s.line.size() <= ShortLine) {
            return text.folded
                       ? holdsShort(s.line, text.bytes, [](char c) { return foldLatin1(c); })
                       : holdsShort(s.line, text.bytes, [](char c) { return c; });
        }
        if (!text.folded) return findBytes(s.line.data(), s.line.size(), text.bytes) != nullptr;
        if (!s.folded) {
            m_folded.assign(s.line.data(), s.line.size());
            foldLatin1(m_folded.data(), m_folded.size());
            s.folded = true;
        }
        return findBytes(m_folded.data(), m_folded.size(), text.bytes) != nullptr;
    }
    case FilterTerm::Kind::Regex: {
        std::size_t start = 0, end = 0;
        return m_program.regexes[t.first].next(s.line.data(), s.line.size(), 0, start, end) ==
               Latin1Regex::Result::Found;
    }
    case FilterTerm::Kind::Value:
    case FilterTerm::Kind::ValuePair: {
        if (!s.valuesRead) {
            s.values = readRecordValues(s.line);
            s.valuesRead = true;
        }
        const double v = s.values[t.value];
        // A value that is no number fails the term even with outside set or a NotEqual comparison,
        // for which NaN would otherwise pass. A Not above still turns this into a match.
        if (std::isnan(v)) return false;
        if (t.kind == FilterTerm::Kind::ValuePair) {
            const double other = s.values[t.other];
            return !std::isnan(other) && compares(v, t.compare, other);
        }
        // With low 2 open and high 5 closed, 2 is out and 5 is in; outside swaps the answers.
        const bool in =
            (t.lowOpen ? v > t.low : v >= t.low) && (t.highOpen ? v < t.high : v <= t.high);
        return in != t.outside;
    }
    case FilterTerm::Kind::Time:
    case FilterTerm::Kind::TimeOfDay: {
        // An unknown time fails the term before outside is looked at.
        if (s.time == 0) return false;
        std::int64_t at = s.time;
        if (t.kind == FilterTerm::Kind::TimeOfDay) {
            // The remainder is negative before 1970: -1 stays -1, and adding a day gives 86399999,
            // the last millisecond of its day.
            const std::int64_t utcOfDay = s.time % LocalTimeOfDay::DayMs;
            at = t.utc ? (utcOfDay < 0 ? utcOfDay + LocalTimeOfDay::DayMs : utcOfDay)
                       : m_localDay.msAfterMidnight(s.time);
        }
        const bool in = at >= t.from && at < t.to;
        return in != t.outside;
    }
    }
    return false;
}
