/*
 * Turns a find pattern into Latin-1 bytes or a compiled expression, then searches the shown lines
 * chunk by chunk. For each chunk, fill joins the lines in m_text and their offsets in m_starts,
 * and scanPlain or scanRegex turns the offset of a match back into record and column. These
 * scratch members are overwritten by each chunk, so a callback must not start another scan on the
 * same matcher.
 */
#include "find/RecordMatcher.h"

#include "pattern/FindBytes.h"
#include "pattern/Latin1Fold.h"
#include "reception/ArrivalTime.h"
#include "store/RecordList.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// Enough lines per chunk that a scan costs little per line, few enough to stay in the cache.
constexpr std::size_t ChunkBytes = 128 * 1024;

} // namespace

RecordMatcher::RecordMatcher() = default;

RecordMatcher::RecordMatcher(const QString& pattern, Syntax syntax, bool matchCase) {
    if (pattern.isEmpty()) return;
    if (syntax == Syntax::RegularExpression) {
        for (const QChar c : pattern) {
            // A shown line holds none, so the expression is taken to match nothing, as plain
            // text with such a character does.
            if (c.unicode() > 0xFF) return;
        }
        std::string error;
        std::size_t offset = 0;
        const QByteArray latin1 = pattern.toLatin1();
        // The kind changes only once the expression has compiled; until then it stays Nothing, and
        // scan returns at once.
        if (m_regex.compile(
                std::string_view(latin1.constData(), static_cast<std::size_t>(latin1.size())),
                matchCase, error, offset)) {
            m_kind = Kind::Regex;
        } else {
            m_error = QStringLiteral("%1 at position %2")
                          .arg(QString::fromLatin1(error.data(), static_cast<int>(error.size())))
                          .arg(offset);
        }
        return;
    }
    for (const QChar c : pattern) {
        // Refusing '\n' here is what keeps a plain hit inside one line of the joined chunk.
        if (c.unicode() > 0xFF || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return; // no shown line holds it
    }
    m_needle = pattern.toLatin1().toStdString();
    m_fold = !matchCase;
    if (m_fold) foldLatin1(m_needle.data(), m_needle.size());
    m_kind = Kind::Plain;
}

// A chunk ends after a whole line, so it may exceed ChunkBytes by part of the last one. With first
// below end at least one line is copied, which keeps the loop in scan moving.
std::size_t RecordMatcher::fill(const RecordList& list, std::size_t first, std::size_t end) const {
    m_text.clear();
    m_starts.clear();
    std::size_t i = first;
    const bool times = list.showsArrivalTimes();
    for (; i < end && m_text.size() < ChunkBytes; ++i) {
        m_starts.push_back(static_cast<std::uint32_t>(m_text.size()));
        if (times) appendTimePrefix(list.arrivalTime(i));
        const std::string_view line = list.visibleLine(i);
        m_text.append(line.data(), line.size());
        m_text.push_back('\n');
    }
    // The closing entry lets m_starts[line + 1] be read for the last line too: "ab" and "c" give
    // the text "ab\nc\n" and the starts 0, 3, 5.
    m_starts.push_back(static_cast<std::uint32_t>(m_text.size()));
    return i;
}

// The shown prefix "2026-12-16 09:30:00.123, ", formatted once a second: within a second only
// the milliseconds change.
void RecordMatcher::appendTimePrefix(std::int64_t utcMs) const {
    // Rounds down before 1970 as well: -1 ms gives second -1 and then 999 ms, where plain division
    // would give second 0 and -1 ms.
    const std::int64_t second = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
    // m_prefixSecond starts at 0, itself a real second, so the empty test is what gets the first
    // prefix formatted.
    if (second != m_prefixSecond || m_prefix.empty()) {
        m_prefix.clear();
        appendLocalTime(utcMs, m_prefix);
        m_prefix.append(", ");
        m_prefixSecond = second;
    }
    const auto ms = static_cast<int>(utcMs - second * 1000);
    // Relies on the time text ending in three millisecond digits: with the comma and the space
    // they are the last five bytes. For 7 ms they become 007.
    char* digits = m_prefix.data() + m_prefix.size() - 5; // before ", "
    digits[0] = static_cast<char>('0' + ms / 100);
    digits[1] = static_cast<char>('0' + ms / 10 % 10);
    digits[2] = static_cast<char>('0' + ms % 10);
    m_text.append(m_prefix);
}

bool RecordMatcher::scan(const RecordList& list, std::size_t first, std::size_t end,
                         const OnMatch& onMatch) const {
    if (m_kind == Kind::Nothing) return true;
    end = std::min(end, list.count());
    while (first < end) {
        const std::size_t next = fill(list, first, end);
        const bool goOn =
            m_kind == Kind::Plain ? scanPlain(first, onMatch) : scanRegex(first, onMatch);
        if (!goOn) return false;
        first = next;
    }
    return true;
}

std::size_t RecordMatcher::count(const RecordList& list, std::size_t first, std::size_t end) const {
    std::size_t n = 0;
    scan(list, first, end, [&n](std::size_t, int, int) {
        ++n;
        return true;
    });
    return n;
}

bool RecordMatcher::scanPlain(std::size_t first, const OnMatch& onMatch) const {
    // The needle was folded the same way in the constructor. Folding in place moves no byte, so
    // the columns still fit the shown line.
    if (m_fold) foldLatin1(m_text.data(), m_text.size());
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
        while (m_starts[line + 1] <= at)
            ++line;
        const auto start = static_cast<int>(at - m_starts[line]);
        if (!onMatch(first + line, start, start + length)) return false;
        // Going on past the hit keeps matches apart: "aa" is found in "aaaa" at 0 and 2, not at 1.
        pos = at + m_needle.size();
    }
    return true;
}

// One search runs through the whole chunk; only a match reaching into the next line has that
// line searched on its own, and a search that gave up (too long a backtrack over many lines)
// every line from there.
bool RecordMatcher::scanRegex(std::size_t first, const OnMatch& onMatch) const {
    const char* base = m_text.data();
    const std::size_t size = m_text.size();
    std::size_t line = 0;
    std::size_t from = 0;
    std::size_t at = 0;
    std::size_t past = 0;
    while (from < size) {
        const Latin1Regex::Result result = m_regex.next(base, size, from, at, past);
        if (result == Latin1Regex::Result::None) break;
        if (result == Latin1Regex::Result::GaveUp) {
            // from may stand at the '\n' after the last match; its column then equals the line's
            // length and scanLine finds nothing more there.
            while (m_starts[line + 1] <= from)
                ++line;
            for (std::size_t column = from - m_starts[line]; line + 1 < m_starts.size();
                 ++line, column = 0) {
                if (!scanLine(first, line, column, onMatch)) return false;
            }
            break;
        }
        while (m_starts[line + 1] <= at)
            ++line;
        const std::size_t lineStart = m_starts[line];
        const std::size_t lineEnd = m_starts[line + 1] - 1; // at its '\n'
        if (past > lineEnd) {
            if (!scanLine(first, line, at - lineStart, onMatch)) return false;
            from = lineEnd + 1;
            continue;
        }
        if (!onMatch(first + line, static_cast<int>(at - lineStart),
                     static_cast<int>(past - lineStart)))
            return false;
        from = past;
    }
    return true;
}

// The search gets the line without its '\n', so no match can reach the next one. A search that
// gives up ends this line just as one that finds nothing does.
bool RecordMatcher::scanLine(std::size_t first, std::size_t line, std::size_t from,
                             const OnMatch& onMatch) const {
    const char* own = m_text.data() + m_starts[line];
    const std::size_t length = m_starts[line + 1] - 1 - m_starts[line];
    std::size_t at = 0;
    std::size_t past = 0;
    while (from < length &&
           m_regex.next(own, length, from, at, past) == Latin1Regex::Result::Found) {
        if (!onMatch(first + line, static_cast<int>(at), static_cast<int>(past))) return false;
        from = past;
    }
    return true;
}
