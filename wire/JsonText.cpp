/*
 * A cursor over JSON text, and the writers that match it. Reads advance m_at after skipping
 * blanks: readString() decodes through decodeUtf8() and appendUtf8(), readWhole() converts what
 * readNumberToken() delimits, and skipValue() uses these and itself for nested values. A failed
 * readString() or skipValue() leaves the cursor wherever it stopped, so callers must give up
 * rather than try another kind of value. m_text is only a view, so the text must outlive the
 * reader.
 */
#include "wire/JsonText.h"

#include <charconv>
#include <cmath>

namespace {

constexpr std::size_t MaxNumberLength = 40;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits the code into six-bit groups behind a lead byte that tells the length: U+00E9 becomes C3
// A9. Surrogates are not checked here; readString() has joined or refused them before.
void appendUtf8(std::uint32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The character whose UTF-8 starts at text[at]: its code and length, or 0 for a sequence that
// is not whole, overlong, a surrogate or beyond U+10FFFF.
std::size_t decodeUtf8(std::string_view text, std::size_t at, std::uint32_t& code) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    // C0 and C1 could only start overlong forms, and F5 upwards only codes beyond U+10FFFF, so the
    // lead ranges leave them out.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[at + k]);
        if ((c & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        code = (code << 6) | (c & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below 0x800, and F4 90
    // 80 80 to 0x110000.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

} // namespace

void JsonReader::skipBlanks() {
    while (m_at < m_text.size()) {
        const char c = m_text[m_at];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++m_at;
    }
}

bool JsonReader::take(char c) {
    skipBlanks();
    if (m_at >= m_text.size() || m_text[m_at] != c) return false;
    ++m_at;
    return true;
}

bool JsonReader::peek(char c) {
    skipBlanks();
    return m_at < m_text.size() && m_text[m_at] == c;
}

bool JsonReader::atEnd() {
    skipBlanks();
    return m_at >= m_text.size();
}

bool JsonReader::readString(std::string& out, std::size_t maxBytes, Chars chars) {
    out.clear();
    if (!take('"')) return false;
    const auto put = [&](std::uint32_t code) {
        if (chars == Chars::Latin1)
            out += code <= 0xFF ? static_cast<char>(code) : '?';
        else
            appendUtf8(code, out);
        return out.size() <= maxBytes;
    };
    // The four hex digits of a \u escape at text[at].
    const auto hex4 = [this](std::size_t at, std::uint32_t& code) {
        if (m_text.size() - at < 4) return false;
        code = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int d = hexDigit(m_text[at + k]);
            if (d < 0) return false;
            code = code * 16 + static_cast<std::uint32_t>(d);
        }
        return true;
    };
    while (m_at < m_text.size()) {
        const auto c = static_cast<unsigned char>(m_text[m_at]);
        if (c == '"') {
            ++m_at;
            return true;
        }
        // JSON wants control characters escaped, so even a raw tab or line feed ends the read.
        if (c < 0x20) return false;
        if (c < 0x80 && c != '\\') {
            // A run of plain ASCII at once: the common case.
            std::size_t end = m_at + 1;
            while (end < m_text.size()) {
                const auto d = static_cast<unsigned char>(m_text[end]);
                if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
                ++end;
            }
            if (out.size() + (end - m_at) > maxBytes) return false;
            out.append(m_text.data() + m_at, end - m_at);
            m_at = end;
            continue;
        }
        if (c >= 0x80) {
            std::uint32_t code = 0;
            const std::size_t length = decodeUtf8(m_text, m_at, code);
            if (length == 0) return false;
            if (chars == Chars::Utf8) {
                if (out.size() + length > maxBytes) return false;
                out.append(m_text.data() + m_at, length);
            } else if (!put(code)) {
                return false;
            }
            m_at += length;
            continue;
        }
        // An escape.
        if (m_text.size() - m_at < 2) return false;
        const char e = m_text[m_at + 1];
        m_at += 2;
        std::uint32_t code = 0;
        switch (e) {
        case '"':
        case '\\':
        case '/':
            code = static_cast<unsigned char>(e);
            break;
        case 'b':
            code = '\b';
            break;
        case 'f':
            code = '\f';
            break;
        case 'n':
            code = '\n';
            break;
        case 'r':
            code = '\r';
            break;
        case 't':
            code = '\t';
            break;
        case 'u': {
            if (!hex4(m_at, code)) return false;
            m_at += 4;
            if (code >= 0xDC00 && code <= 0xDFFF) return false; // a lone low surrogate
            if (code >= 0xD800 && code <= 0xDBFF) {
                std::uint32_t low = 0;
                if (m_text.size() - m_at < 6 || m_text[m_at] != '\\' || m_text[m_at + 1] != 'u' ||
                    !hex4(m_at + 2, low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                m_at += 6;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            break;
        }
        default:
            return false;
        }
        if (!put(code)) return false;
    }
    return false;
}

bool JsonReader::readNumberToken(std::string_view& token) {
    skipBlanks();
    std::size_t end = m_at;
    const auto digits = [&] {
        const std::size_t start = end;
        while (end < m_text.size() && isDigit(m_text[end]))
            ++end;
        return end > start;
    };
    if (end < m_text.size() && m_text[end] == '-') ++end;
    // A leading zero stands alone: of "012" the token is "0", and the caller then fails on the 1,
    // where it expects a comma or a closing bracket.
    if (end < m_text.size() && m_text[end] == '0')
        ++end;
    else if (!digits())
        return false;
    if (end < m_text.size() && m_text[end] == '.') {
        ++end;
        if (!digits()) return false;
    }
    if (end < m_text.size() && (m_text[end] == 'e' || m_text[end] == 'E')) {
        ++end;
        if (end < m_text.size() && (m_text[end] == '+' || m_text[end] == '-')) ++end;
        if (!digits()) return false;
    }
    // The scan used end alone and m_at has not moved, so a refusal here, as above, consumes only
    // blanks.
    if (end - m_at > MaxNumberLength) return false;
    token = m_text.substr(m_at, end - m_at);
    m_at = end;
    return true;
}

bool JsonReader::readWhole(std::uint64_t& out, std::uint64_t max) {
    const std::size_t start = m_at;
    std::string_view token;
    if (!readNumberToken(token)) return false;
    // Read as a double so that 1e3 and 5.0 count as whole. 0.5, -1 and 1e999, which from_chars
    // reports as out of range, are refused; -0 passes as 0.
    double value = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // The range is tested before the cast below, as casting a double that uint64_t cannot hold is
    // undefined.
    if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(value) ||
        value != std::floor(value) || value < 0 || value > static_cast<double>(max) ||
        value > 9007199254740992.0) {
        m_at = start;
        return false;
    }
    out = static_cast<std::uint64_t>(value);
    return true;
}

bool JsonReader::skipValue() {
    return skipValue(0);
}

bool JsonReader::skipValue(int depth) {
    // The outermost value has depth 0 and one at depth 8 is refused, so an eighth nested array
    // passes only if it is empty. This bounds the recursion, and with it the stack.
    if (depth >= MaxJsonDepth) return false;
    skipBlanks();
    if (m_at >= m_text.size()) return false;
    const char c = m_text[m_at];
    if (c == '"') {
        std::string ignored;
        return readString(ignored, m_text.size());
    }
    if (c == '{' || c == '[') {
        const char close = c == '{' ? '}' : ']';
        ++m_at;
        // The empty case goes first, since each round of the loop needs a value; that is also why
        // "[1,]" fails.
        if (take(close)) return true;
        do {
            if (c == '{') {
                std::string key;
                if (!readString(key, m_text.size()) || !take(':')) return false;
            }
            if (!skipValue(depth + 1)) return false;
        } while (take(','));
        return take(close);
    }
    // Only the word's own length is compared, so "truex" passes here and the x fails the caller's
    // next take().
    for (const std::string_view word : {"true", "false", "null"})
        if (m_text.substr(m_at, word.size()) == word) {
            m_at += word.size();
            return true;
        }
    std::string_view token;
    return readNumberToken(token);
}

void appendJsonString(std::string_view text, std::string& out, JsonReader::Chars chars) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0; // start of the run not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // In Utf8 mode bytes from 0x80 up are copied unchecked, so text has to be whole UTF-8 for
        // a JsonReader to take the result.
        const bool special = c == '"' || c == '\\' || c < 0x20 || c == 0x7F ||
                             (c >= 0x80 && chars == JsonReader::Chars::Latin1);
        if (!special) continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x80) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

void appendDecimal(std::uint64_t n, std::string& out) {
    // The largest uint64_t has 20 digits, so to_chars cannot run out of room and its error code
    // needs no look.
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
}
