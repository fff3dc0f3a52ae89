#pragma once

#include <array>
#include <cstddef>

// Case folding of Latin-1 text, one byte a character: A-Z and À-Þ (but the multiplication
// sign) become their lower-case letters; every other byte stays. Find and the filter fold
// plain text with it, and Latin1Regex folds the same letters.

constexpr std::array<unsigned char, 256> makeLatin1FoldTable() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
        t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(upper ? c + 0x20 : c);
    }
    return t;
}
inline constexpr std::array<unsigned char, 256> Latin1FoldTable = makeLatin1FoldTable();

inline char foldLatin1(char c) {
    return static_cast<char>(Latin1FoldTable[static_cast<unsigned char>(c)]);
}

// Folds n bytes in place.
inline void foldLatin1(char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        p[i] = foldLatin1(p[i]);
}
