/*
 * Searches the shown text of records for a plain string or a regular expression and reports each
 * match by record and column range. scan() has fill() join a run of lines into one buffer, then
 * scanPlain() or scanRegex() searches that buffer in one go and uses the line starts to turn
 * buffer offsets back into records and columns. The buffers are members reused by every scan, even
 * though the methods are const, so an OnMatch callback must not start another scan on the same
 * matcher, nor may two threads share one.
 */
#include "RecordMatcher.h"

#include "ArrivalTime.h"
#include "RecordStore.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

namespace {

// Enough lines per chunk that a scan costs little per line, few enough to stay in the cache.
constexpr std::size_t PlainChunkBytes = 128 * 1024;
constexpr std::size_t RegexChunkBytes = 16 * 1024; // see scanRegex

// Lower case for Latin-1: 0x20 is added to A-Z and to 0xC0-0xDE, so 0xC4 becomes 0xE4. 0xD7 is the
// multiplication sign amid the letters and stays as it is.
constexpr std::array<unsigned char, 256> makeFoldTable() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
        t[c] = static_cast<unsigned char>(upper ? c + 0x20 : c);
    }
    return t;
}
constexpr std::array<unsigned char, 256> FoldTable = makeFoldTable();

// Replaces byte for byte, so offsets into the folded text still fit the original line.
void fold(char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<char>(FoldTable[static_cast<unsigned char>(p[i])]);
}

const char* findBytes(const char* hay, std::size_t n, const std::string& needle) {
#ifdef __GLIBC__
    return static_cast<const char*>(memmem(hay, n, needle.data(), needle.size()));
#else
    const char* end = hay + n;
    const char* hit = std::search(hay, end, needle.begin(), needle.end());
    return hit == end ? nullptr : hit;
#endif
}

} // namespace

RecordMatcher::RecordMatcher() = default;

// The early returns leave m_kind as it was initialized; only a usable pattern sets it to Regex or
// Plain. An invalid expression also leaves its message in m_error.
RecordMatcher::RecordMatcher(const QString& pattern, Syntax syntax, bool matchCase) {
    if (pattern.isEmpty()) return;
    if (syntax == Syntax::RegularExpression) {
        QRegularExpression::PatternOptions options = QRegularExpression::MultilineOption;
        if (!matchCase) options |= QRegularExpression::CaseInsensitiveOption;
        m_regex = QRegularExpression(pattern, options);
        if (!m_regex.isValid()) {
            m_error = QStringLiteral("%1 at position %2")
                          .arg(m_regex.errorString())
                          .arg(m_regex.patternErrorOffset());
            return;
        }
        // Has the expression compiled now rather than during the first searches.
        m_regex.optimize();
        m_kind = Kind::Regex;
        return;
    }
    for (const QChar c : pattern) {
        if (c.unicode() > 0xFF || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return; // no shown line holds it
    }
    m_needle = pattern.toLatin1().toStdString();
    m_fold = !matchCase;
    // The needle goes through the same table as the text in scanPlain(), otherwise the two could
    // not be compared bytewise.
    if (m_fold) fold(m_needle.data(), m_needle.size());
    m_kind = Kind::Plain;
}

// Returns the first record not taken in. The size is checked before a line is added, so a line
// longer than a chunk still goes in whole and each call with first < end moves on.
std::size_t RecordMatcher::fill(const RecordStore& store, std::size_t first,
                                std::size_t end) const {
    m_text.clear();
    m_starts.clear();
    const std::size_t chunkBytes = m_kind == Kind::Plain ? PlainChunkBytes : RegexChunkBytes;
    std::size_t i = first;
    const bool times = store.showsArrivalTimes();
    for (; i < end && m_text.size() < chunkBytes; ++i) {
        m_starts.push_back(static_cast<std::uint32_t>(m_text.size()));
        if (times) appendTimePrefix(store.arrivalTime(i));
        const std::string_view line = store.visibleLine(i);
        m_text.append(line.data(), line.size());
        m_text.push_back('\n');
    }
    // One start more than there are lines, so that m_starts[line + 1] exists for the last line
    // too. The lines "ab" and "cde" give the text "ab\ncde\n" and the starts 0, 3, 7.
    m_starts.push_back(static_cast<std::uint32_t>(m_text.size()));
    return i;
}

// The shown prefix "2026-12-16 09:30:00.123, ", formatted once a second: within a second only
// the milliseconds change.
void RecordMatcher::appendTimePrefix(std::int64_t utcMs) const {
    // Rounds down for times before 1970 too, where plain division would round towards zero: -1 ms
    // is second -1 with 999 ms left, so the digits below are never negative.
    const std::int64_t second = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
    if (second != m_prefixSecond || m_prefix.empty()) {
        m_prefix.clear();
        appendLocalTime(utcMs, m_prefix);
        m_prefix.append(", ");
        m_prefixSecond = second;
    }
    const auto ms = static_cast<int>(utcMs - second * 1000);
    // The prefix ends in three digits, a comma and a blank, so the first digit of the milliseconds
    // is five from the end.
    char* digits = m_prefix.data() + m_prefix.size() - 5; // before ", "
    digits[0] = static_cast<char>('0' + ms / 100);
    digits[1] = static_cast<char>('0' + ms / 10 % 10);
    digits[2] = static_cast<char>('0' + ms % 10);
    m_text.append(m_prefix);
}

// Returns false only if onMatch stopped the scan by returning false. An end beyond the store is
// cut to its count.
bool RecordMatcher::scan(const RecordStore& store, std::size_t first, std::size_t end,
                         const OnMatch& onMatch) const {
    if (m_kind == Kind::Nothing) return true;
    end = std::min(end, store.count());
    while (first < end) {
        const std::size_t next = fill(store, first, end);
        const bool goOn =
            m_kind == Kind::Plain ? scanPlain(first, onMatch) : scanRegex(first, onMatch);
        if (!goOn) return false;
        first = next;
    }
    return true;
}

std::size_t RecordMatcher::count(const RecordStore& store, std::size_t first,
                                 std::size_t end) const {
    std::size_t n = 0;
    scan(store, first, end, [&n](std::size_t, int, int) {
        ++n;
        return true;
    });
    return n;
}

bool RecordMatcher::scanPlain(std::size_t first, const OnMatch& onMatch) const {
    if (m_fold) fold(m_text.data(), m_text.size());
    const char* base = m_text.data();
    const std::size_t size = m_text.size();
    const auto length = static_cast<int>(m_needle.size());
    std::size_t pos = 0;
    std::size_t line = 0;
    while (pos < size) {
        const char* hit = findBytes(base + pos, size - pos, m_needle);
        if (!hit) break;
        // The needle holds no '\n', so a hit never crosses into the next line.
        const auto at = static_cast<std::size_t>(hit - base);
        // Hits come in rising order, so line only moves forward. The extra start equals the text
        // size and every hit lies before it, which ends the loop.
        while (m_starts[line + 1] <= at)
            ++line;
        const auto start = static_cast<int>(at - m_starts[line]);
        if (!onMatch(first + line, start, start + length)) return false;
        // Goes on behind the hit, so matches don't overlap: "aa" is found in "aaaa" at 0 and 2.
        pos = at + m_needle.size();
    }
    return true;
}

// Qt checks the whole subject each time a match starts anew, so the chunk is small and one
// global match runs through it; only a match reaching into the next line starts another.
bool RecordMatcher::scanRegex(std::size_t first, const OnMatch& onMatch) const {
    // Latin-1 turns each byte into one QChar, so the offsets in m_starts hold for the wide text as
    // well.
    m_wide = QString::fromLatin1(m_text.data(), static_cast<qsizetype>(m_text.size()));
    const QStringView text(m_wide);
    std::size_t line = 0;
    std::size_t from = 0;
    while (from < m_text.size()) {
        QRegularExpressionMatchIterator it =
            m_regex.globalMatch(text, static_cast<qsizetype>(from));
        // One pass normally does the whole chunk; from is set back only when a match crosses a
        // line end.
        from = m_text.size();
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const auto at = static_cast<std::size_t>(m.capturedStart());
            const auto past = static_cast<std::size_t>(m.capturedEnd());
            if (past == at) continue; // an empty match is no match
            while (m_starts[line + 1] <= at)
                ++line;
            const std::size_t lineStart = m_starts[line];
            const std::size_t lineEnd = m_starts[line + 1] - 1; // at its '\n'
            // With "b\s+c" on the lines "ab" and "cd", the match covers 1 to 4 but the line ends
            // at 2. "ab" is searched again alone from column 1, finds nothing, and the outer loop
            // resumes at 3, the start of "cd".
            if (past > lineEnd) {
                // It reached into the next line: this line's matches from here, on their own.
                const QStringView own = text.mid(static_cast<qsizetype>(lineStart),
                                                 static_cast<qsizetype>(lineEnd - lineStart));
                // Passing the whole line with an offset, not just its rest, lets "^" and
                // lookbehind still see what stands before.
                QRegularExpressionMatchIterator inLine =
                    m_regex.globalMatch(own, static_cast<qsizetype>(at - lineStart));
                while (inLine.hasNext()) {
                    const QRegularExpressionMatch l = inLine.next();
                    if (l.capturedLength() == 0) continue;
                    if (!onMatch(first + line, static_cast<int>(l.capturedStart()),
                                 static_cast<int>(l.capturedEnd())))
                        return false;
                }
                from = lineEnd + 1;
                break;
            }
            if (!onMatch(first + line, static_cast<int>(at - lineStart),
                         static_cast<int>(past - lineStart)))
                return false;
        }
    }
    return true;
}
