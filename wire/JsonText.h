#pragma once

// The little JSON the protocol speaks, read and written without a document tree: flat objects of
// numbers, strings and arrays. The reader is for untrusted input: it never reads past its text,
// never allocates more than the caller's bound for a string, nests at most MaxJsonDepth deep, and
// takes only what JSON allows (a string's raw bytes must be whole UTF-8, no raw control byte).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int MaxJsonDepth = 8;

class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : m_text(text) {}

    // After blanks, the character c: consumed and true; false (nothing consumed) otherwise.
    bool take(char c);
    // Whether only blanks are left.
    bool atEnd();
    // Whether, after blanks, the next character is c (not consumed).
    bool peek(char c);

    enum class Chars {
        Utf8,  // out gets UTF-8
        Latin1 // out gets one byte a character: U+0000..U+00FF as that byte, any other as '?'
    };
    // A string (the reader at its opening quote, after blanks), decoded into out (cleared
    // first). False, with out unspecified, for anything else, a broken escape or UTF-8
    // sequence, a raw control byte, or more than maxBytes decoded bytes.
    bool readString(std::string& out, std::size_t maxBytes, Chars chars = Chars::Utf8);
    // A number written as JSON writes one ("12", "-0.5", "1e3"), at most 40 characters, that is a
    // whole number from 0 to max (max at most 2^53, where doubles are exact). False for
    // anything else, with nothing consumed but blanks.
    bool readWhole(std::uint64_t& out, std::uint64_t max);
    // Any one value (nested at most MaxJsonDepth deep), skipped.
    bool skipValue();

    // The byte offset reached: for a scanner that goes on by itself.
    std::size_t offset() const { return m_at; }

  private:
    void skipBlanks();
    bool skipValue(int depth);
    bool readNumberToken(std::string_view& token);

    std::string_view m_text;
    std::size_t m_at = 0;
};

// Appends text as a JSON string, quoted, with '"', '\\' and control bytes (below 0x20, and 0x7F)
// escaped. Latin1: each byte is a character U+0000..U+00FF, written as UTF-8. Utf8: text is
// UTF-8 already and is copied as it is.
void appendJsonString(std::string_view text, std::string& out,
                      JsonReader::Chars chars = JsonReader::Chars::Utf8);
// Appends n in decimal.
void appendDecimal(std::uint64_t n, std::string& out);
