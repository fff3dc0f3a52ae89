#include "filter/RecordFilter.h"

#include "filter/FilterParser.h"
#include "pattern/Latin1Fold.h"

#include <cmath>

struct RecordFilter::Subject {
    std::string_view line;
    std::int64_t time = 0;
    RecordValues values{};
    bool valuesRead = false;
    bool folded = false;
};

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
    const std::uint32_t* children = m_program.children.data() + t.first;
    switch (t.kind) {
    case FilterTerm::Kind::All:
        return true;
    case FilterTerm::Kind::And:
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
        if (m_program.matchCase) return s.line.find(m_program.texts[t.first]) != s.line.npos;
        if (!s.folded) {
            m_folded.assign(s.line.data(), s.line.size());
            foldLatin1(m_folded.data(), m_folded.size());
            s.folded = true;
        }
        return std::string_view(m_folded).find(m_program.texts[t.first]) != s.line.npos;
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
        if (std::isnan(v)) return false;
        if (t.kind == FilterTerm::Kind::ValuePair) {
            const double other = s.values[t.other];
            return !std::isnan(other) && compares(v, t.compare, other);
        }
        const bool in =
            (t.lowOpen ? v > t.low : v >= t.low) && (t.highOpen ? v < t.high : v <= t.high);
        return in != t.outside;
    }
    case FilterTerm::Kind::Time:
    case FilterTerm::Kind::TimeOfDay: {
        if (s.time == 0) return false;
        std::int64_t at = s.time;
        if (t.kind == FilterTerm::Kind::TimeOfDay) {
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
