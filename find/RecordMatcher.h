#pragma once

#include "pattern/Latin1Regex.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class RecordList;

// A find pattern, plain text or a regular expression, matched against the lines of a
// RecordList as the view shows them (visibleLine, after the arrival time when shown).
// Each byte is one Latin-1 character, so a column is a byte offset into the shown line.
//
// A match lies within one line and is never empty. The matches of a line are its leftmost,
// non-overlapping ones: the next is searched for where the previous one ended. In a regular
// expression (Perl syntax) ^ and $ match at the start and end of every line; its characters
// are Latin-1 code points, so \x{100} and above do not compile.
// Without match case both kinds fold the Latin-1 letters (A-Z, À-Þ) to lower case.
//
// Scanning copies the lines into a scratch buffer the matcher owns: it is not thread-safe,
// not even between const calls.
class RecordMatcher {
  public:
    enum class Syntax { PlainText, RegularExpression };

    // Matches nothing.
    RecordMatcher();
    // A regular expression that does not compile leaves the matcher matching nothing, with
    // errorText() saying why and where.
    RecordMatcher(const QString& pattern, Syntax syntax, bool matchCase);

    bool isValid() const { return m_error.isEmpty(); }
    // Empty unless the regular expression did not compile.
    const QString& errorText() const { return m_error; }
    // An empty pattern, a bad regular expression, plain text no shown line can hold
    // (a control character), or a pattern with a character outside Latin-1.
    bool matchesNothing() const { return m_kind == Kind::Nothing; }

    // Called with each match: record, start column, end column (past the match).
    // Returns false to stop the scan.
    using OnMatch = std::function<bool(std::size_t record, int start, int end)>;
    // Reports the matches in records [first, end) in order. Returns false when onMatch
    // stopped it. end is clamped to list.count().
    bool scan(const RecordList& list, std::size_t first, std::size_t end,
              const OnMatch& onMatch) const;
    // The number of matches in records [first, end).
    std::size_t count(const RecordList& list, std::size_t first, std::size_t end) const;

  private:
    enum class Kind { Nothing, Plain, Regex };

    // Copies the shown lines from `first` on, each followed by '\n', until about one chunk
    // is held or `end` is reached; returns the record after the last one copied.
    std::size_t fill(const RecordList& list, std::size_t first, std::size_t end) const;
    void appendTimePrefix(std::int64_t utcMs) const;
    bool scanPlain(std::size_t first, const OnMatch& onMatch) const;
    bool scanRegex(std::size_t first, const OnMatch& onMatch) const;
    // The matches of one line of the chunk alone, from column `from` on.
    bool scanLine(std::size_t first, std::size_t line, std::size_t from,
                  const OnMatch& onMatch) const;

    Kind m_kind = Kind::Nothing;
    bool m_fold = false;
    std::string m_needle; // plain text as Latin-1 bytes, folded when m_fold
    Latin1Regex m_regex;
    QString m_error;

    mutable std::string m_text;                  // the lines of one chunk, '\n' after each
    mutable std::vector<std::uint32_t> m_starts; // where each line starts, then the text size
    mutable std::string m_prefix;                // the last arrival time shown, and its second
    mutable std::int64_t m_prefixSecond = 0;
};
