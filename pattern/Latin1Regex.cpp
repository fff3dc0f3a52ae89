#include "pattern/Latin1Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <locale.h>
#include <new>

namespace {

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

struct Latin1Regex::Scratch {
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

Latin1Regex::Latin1Regex() = default;
Latin1Regex::Latin1Regex(const Latin1Regex& other) : m_code(other.m_code) {}
Latin1Regex& Latin1Regex::operator=(const Latin1Regex& other) {
    if (this != &other) {
        m_code = other.m_code;
        m_scratch.reset();
    }
    return *this;
}
Latin1Regex::Latin1Regex(Latin1Regex&&) noexcept = default;
Latin1Regex& Latin1Regex::operator=(Latin1Regex&&) noexcept = default;
Latin1Regex::~Latin1Regex() = default;

bool Latin1Regex::compile(std::string_view pattern, bool matchCase, std::string& error,
                          std::size_t& errorOffset) {
    m_scratch.reset();
    m_code.reset();
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (context) {
        pcre2_set_newline(context, PCRE2_NEWLINE_LF);
        if (const unsigned char* tables = latin1Tables())
            pcre2_set_character_tables(context, tables);
    }
    std::uint32_t options = PCRE2_MULTILINE;
    if (!matchCase) options |= PCRE2_CASELESS;
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                         pattern.size(), options, &code, &offset, context);
    pcre2_compile_context_free(context);
    if (!compiled) {
        PCRE2_UCHAR message[256];
        if (pcre2_get_error_message(code, message, sizeof message) < 0) message[0] = 0;
        error = reinterpret_cast<const char*>(message);
        errorOffset = offset;
        return false;
    }
    // Without a JIT (or when it declines the pattern) pcre2_match interprets it.
    pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE);
    m_code.reset(compiled, pcre2_code_free);
    return true;
}

Latin1Regex::Result Latin1Regex::next(const char* subject, std::size_t size, std::size_t from,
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
