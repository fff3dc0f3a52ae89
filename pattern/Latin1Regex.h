#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct pcre2_real_code_8;

// A Perl-style regular expression (PCRE2) over Latin-1 text, one byte a character: \xE9 is é,
// and a pattern cannot name a character above 0xFF (the caller decides what such a pattern
// means). ^ and $ match at the start and end of every line, a line ending at '\n'. Without
// match case the Latin-1 letters fold as in Latin1Fold.h, not only A-Z.
//
// Compiled once, with the JIT where the library has one. Copies share the compiled code; each
// copy makes its own scratch for matching at its first match, so copies may match on
// different threads, while one object is not thread-safe, not even between const calls.
class Latin1Regex {
  public:
    // Matches nothing until compiled.
    Latin1Regex();
    Latin1Regex(const Latin1Regex& other);
    Latin1Regex& operator=(const Latin1Regex& other);
    Latin1Regex(Latin1Regex&&) noexcept;
    Latin1Regex& operator=(Latin1Regex&&) noexcept;
    ~Latin1Regex();

    // Compiles pattern. On failure returns false, sets error to the library's message and
    // errorOffset to where in pattern it stopped, and matches nothing.
    bool compile(std::string_view pattern, bool matchCase, std::string& error,
                 std::size_t& errorOffset);
    bool isCompiled() const { return m_code != nullptr; }

    enum class Result { Found, None, GaveUp };
    // The leftmost non-empty match in subject[from, size); start and end (past the match) are
    // set when Found. GaveUp when the library hit one of its limits (a runaway backtrack)
    // before it could tell. Throws std::bad_alloc when the scratch cannot be made.
    Result next(const char* subject, std::size_t size, std::size_t from, std::size_t& start,
                std::size_t& end) const;

  private:
    struct Scratch;
    std::shared_ptr<pcre2_real_code_8> m_code;
    mutable std::unique_ptr<Scratch> m_scratch;
};
