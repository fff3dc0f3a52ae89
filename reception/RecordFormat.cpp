/*
 * Cuts a frame's text into four fields by fixed columns. formatRecord() trims the text, takes
 * columns 1-8, 9-15, 16-22 and 23-29, puts in slashes or a point, drops leading zeros and joins
 * the results. The helpers clamp positions or return empty text, so a short payload shortens
 * fields instead of throwing.
 */
#include "reception/RecordFormat.h"

#include <algorithm>

namespace {

std::string trim(const std::string& s) {
    std::size_t first = 0, last = s.size();
    while (first < last && static_cast<unsigned char>(s[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) <= 32)
        --last;
    return s.substr(first, last - first);
}

// 1-based start; empty when start is outside the text or count is negative.
std::string substring(const std::string& s, int start, int count) {
    if (start < 1 || start > static_cast<int>(s.size()) || count < 0) return {};
    return s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

// The piece's first character lands at the 1-based position; out of range clamps.
void insert(std::string& s, const char* piece, int position) {
    if (position < 1) position = 1;
    // std::string::insert() throws when the position is past the end, hence the clamp for short
    // fields.
    const auto at = std::min(static_cast<std::size_t>(position - 1), s.size());
    s.insert(at, piece);
}

} // namespace

std::string stripLeadingZeros(const std::string& s) {
    std::size_t i = 0;
    // "0012.5" becomes "12.5", while "00.5" stops at the zero before the point and gives "0.5".
    while (i < s.size() && s[i] == '0' && !(i + 1 < s.size() && s[i + 1] == '.'))
        ++i;
    return s.substr(i);
}

std::string formatRecord(const std::string& text) {
    const std::string t = trim(text);

    std::string a = substring(t, 1, 8);
    // Each position counts the slashes already put in: "12345678" becomes "12/345678", then
    // "12/34/5678", then "12/34/56/78".
    insert(a, "/", 3);
    insert(a, "/", 6);
    insert(a, "/", 9);

    std::string b = substring(t, 9, 7);
    // The other branch would turn seven zeros into "0.000"; this field shows a plain "0" instead.
    if (b == "0000000") {
        b = "0";
    } else {
        insert(b, ".", 5);
        b = stripLeadingZeros(b);
    }

    std::string c = substring(t, 16, 7);
    insert(c, ".", 4);
    c = stripLeadingZeros(c);

    std::string d = substring(t, 23, 7);
    insert(d, ".", 4);
    d = stripLeadingZeros(d);

    std::string line;
    line.reserve(a.size() + b.size() + c.size() + d.size() + 6);
    line.append(a).append(", ").append(b).append(", ").append(c).append(", ").append(d);
    return line;
}

std::string_view shortLineOf(std::string_view fullLine) {
    // Counts the ", " after the stamp as well, so the short line starts at its first value.
    constexpr std::size_t stampLength = 13; // "ab/cd/ef/gh, "
    return fullLine.size() > stampLength ? fullLine.substr(stampLength) : std::string_view();
}
