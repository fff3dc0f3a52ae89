/*
 * Cleans a typed name in one pass: spaces and characters that break the text only mark a space as
 * due, and the next kept character writes it, so none trails.
 */
#include "plot/LaneName.h"

namespace {

bool breaksTheText(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f)             // C0, DEL, C1
           || c == 0x2028 || c == 0x2029                    // line and paragraph separators
           || (c >= 0x202a && c <= 0x202e)                  // embeddings and overrides
           || (c >= 0x2066 && c <= 0x2069)                  // isolates
           || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff; // not characters
}

bool isSpace(char32_t c) {
    return c == U' ' || c == 0xa0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200a);
}

} // namespace

std::u32string laneNameFrom(std::u32string_view typed) {
    std::u32string name;
    bool spaceWaiting = false;
    for (char32_t c : typed) {
        if (breaksTheText(c) || isSpace(c)) {
            // Stays false while nothing is kept yet, which drops leading spaces.
            spaceWaiting = !name.empty();
            continue;
        }
        // The due space counts together with its character: after 39 characters x still fits, but
        // a space and x would make 41.
        if (name.size() + (spaceWaiting ? 2 : 1) > LaneNameMostChars) break;
        if (spaceWaiting) name += U' ';
        spaceWaiting = false;
        name += c;
    }
    return name;
}
