#include "find/RecordMatcher.h"

#include "reception/ArrivalTime.h"
#include "store/RecordList.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <locale.h>
#include <new>

namespace {

// Enough lines per chunk that a scan costs little per line, few enough to stay in the cache.
constexpr std::size_t ChunkBytes = 128 * 1024;

constexpr std::array<unsigned char, 256> makeFoldTable() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
        t[c] = static_cast<unsigned char>(upper ? c + 0x20 : c);
    }
    return t;
}
constexpr std::array<unsigned char, 256> FoldTable = makeFoldTable();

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

// PCRE2's character tables for the C locale, with the Latin-1 letters' cases added, so that
// a caseless expression folds them as plain text does. The subject is bytes, not UTF-8, so
// the library's own tables would fold only A-Z.
const unsigned char* latin1Tables() {
    static const unsigned char* const tables = []() -> const unsigned char* {
        // pcre2_maketables reads the ctype functions: pin them to the C locale meanwhile.
        const locale_t c = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
        const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(0);
        auto* t = const_cast<unsigned char*>(pcre2_maketables(nullptr));
        if (c) {
            uselocale(previous);
            freelocale(c);
        }
        if (!t) return nullptr;
        // The tables open with the lower-case map, then the flip-case map, 256 bytes each.
        // Should a library lay them out otherwise, it keeps its ASCII-only folding.
        unsigned char* lower = t;
        unsigned char* flip = t + 256;
        if (lower['A'] != 'a' || flip['a'] != 'A' || flip['A'] != 'a') return t;
        for (int upper = 0xC0; upper <= 0xDE; ++upper) {
            if (upper == 0xD7) continue; // the multiplication sign
            lower[upper] = static_cast<unsigned char>(upper + 0x20);
            flip[upper] = static_cast<unsigned char>(upper + 0x20);
            flip[upper + 0x20] = static_cast<unsigned char>(upper);
        }
        return t;
    }();
    return tables;
}

} // namespace

struct RecordMatcher::CompiledRegex::Scratch {
    explicit Scratch(bool jit) {
        data = pcre2_match_data_create(1, nullptr);
        if (jit) {
            // The JIT's default stack is small; a long backtrack gets room up to 1 MiB.
            context = pcre2_match_context_create(nullptr);
            stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
            if (context && stack) pcre2_jit_stack_assign(context, nullptr, stack);
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
        pcre2_match_data_free(data);
    }

    pcre2_match_data* data = nullptr;
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* stack = nullptr;
};

RecordMatcher::CompiledRegex::CompiledRegex() = default;
RecordMatcher::CompiledRegex::CompiledRegex(const CompiledRegex& other) : m_code(other.m_code) {}
RecordMatcher::CompiledRegex& RecordMatcher::CompiledRegex::operator=(const CompiledRegex& other) {
    if (this != &other) {
        m_code = other.m_code;
        m_scratch.reset();
    }
    return *this;
}
RecordMatcher::CompiledRegex::CompiledRegex(CompiledRegex&&) noexcept = default;
RecordMatcher::CompiledRegex&
RecordMatcher::CompiledRegex::operator=(CompiledRegex&&) noexcept = default;
RecordMatcher::CompiledRegex::~CompiledRegex() = default;

QString RecordMatcher::CompiledRegex::compile(const std::string& latin1Pattern, bool matchCase) {
    m_scratch.reset();
    m_code.reset();
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (context) {
        pcre2_set_newline(context, PCRE2_NEWLINE_LF); // the chunk's lines end in '\n'
        if (const unsigned char* tables = latin1Tables())
            pcre2_set_character_tables(context, tables);
    }
    std::uint32_t options = PCRE2_MULTILINE;
    if (!matchCase) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(latin1Pattern.data()),
                                     latin1Pattern.size(), options, &error, &offset, context);
    pcre2_compile_context_free(context);
    if (!code) {
        PCRE2_UCHAR message[256];
        if (pcre2_get_error_message(error, message, sizeof message) < 0) message[0] = 0;
        return QStringLiteral("%1 at position %2")
            .arg(QString::fromLatin1(reinterpret_cast<const char*>(message)))
            .arg(offset);
    }
    // Without a JIT (or when it declines the pattern) pcre2_match interprets it.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    m_code.reset(code, pcre2_code_free);
    return {};
}

RecordMatcher::CompiledRegex::Result
RecordMatcher::CompiledRegex::next(const char* subject, std::size_t size, std::size_t from,
                                   std::size_t& start, std::size_t& end) const {
    if (!m_code) return Result::None;
    if (!m_scratch) {
        std::size_t jitSize = 0;
        pcre2_pattern_info(m_code.get(), PCRE2_INFO_JITSIZE, &jitSize);
        m_scratch = std::make_unique<Scratch>(jitSize > 0);
        if (!m_scratch->data) throw std::bad_alloc();
    }
    // NOTEMPTY: at each position the first non-empty alternative, as skipping empty ones would.
    const int rc = pcre2_match(m_code.get(), reinterpret_cast<PCRE2_SPTR>(subject), size, from,
                               PCRE2_NOTEMPTY, m_scratch->data, m_scratch->context);
    if (rc == PCRE2_ERROR_NOMATCH) return Result::None;
    if (rc < 0) return Result::GaveUp;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m_scratch->data);
    start = ovector[0];
    end = ovector[1];
    return end > start ? Result::Found : Result::GaveUp;
}

RecordMatcher::RecordMatcher() = default;

RecordMatcher::RecordMatcher(const QString& pattern, Syntax syntax, bool matchCase) {
    if (pattern.isEmpty()) return;
    if (syntax == Syntax::RegularExpression) {
        for (const QChar c : pattern) {
            // A shown line holds none, so the expression is taken to match nothing, as plain
            // text with such a character does.
            if (c.unicode() > 0xFF) return;
        }
        m_error = m_regex.compile(pattern.toLatin1().toStdString(), matchCase);
        if (m_error.isEmpty()) m_kind = Kind::Regex;
        return;
    }
    for (const QChar c : pattern) {
        if (c.unicode() > 0xFF || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return; // no shown line holds it
    }
    m_needle = pattern.toLatin1().toStdString();
    m_fold = !matchCase;
    if (m_fold) fold(m_needle.data(), m_needle.size());
    m_kind = Kind::Plain;
}

std::size_t RecordMatcher::fill(const RecordList& list, std::size_t first, std::size_t end) const {
    m_text.clear();
    m_starts.clear();
    std::size_t i = first;
    const bool times = list.showsArrivalTimes();
    for (; i < end && m_text.size() < ChunkBytes; ++i) {
        m_starts.push_back(static_cast<std::uint32_t>(m_text.size()));
        if (times) appendTimePrefix(list.store().arrivalTime(i));
        const std::string_view line = list.visibleLine(i);
        m_text.append(line.data(), line.size());
        m_text.push_back('\n');
    }
    m_starts.push_back(static_cast<std::uint32_t>(m_text.size()));
    return i;
}

// The shown prefix "2026-12-16 09:30:00.123, ", formatted once a second: within a second only
// the milliseconds change.
void RecordMatcher::appendTimePrefix(std::int64_t utcMs) const {
    const std::int64_t second = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
    if (second != m_prefixSecond || m_prefix.empty()) {
        m_prefix.clear();
        appendLocalTime(utcMs, m_prefix);
        m_prefix.append(", ");
        m_prefixSecond = second;
    }
    const auto ms = static_cast<int>(utcMs - second * 1000);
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
        while (m_starts[line + 1] <= at)
            ++line;
        const auto start = static_cast<int>(at - m_starts[line]);
        if (!onMatch(first + line, start, start + length)) return false;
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
        const CompiledRegex::Result result = m_regex.next(base, size, from, at, past);
        if (result == CompiledRegex::Result::None) break;
        if (result == CompiledRegex::Result::GaveUp) {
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

bool RecordMatcher::scanLine(std::size_t first, std::size_t line, std::size_t from,
                             const OnMatch& onMatch) const {
    const char* own = m_text.data() + m_starts[line];
    const std::size_t length = m_starts[line + 1] - 1 - m_starts[line];
    std::size_t at = 0;
    std::size_t past = 0;
    while (from < length &&
           m_regex.next(own, length, from, at, past) == CompiledRegex::Result::Found) {
        if (!onMatch(first + line, static_cast<int>(at), static_cast<int>(past))) return false;
        from = past;
    }
    return true;
}
