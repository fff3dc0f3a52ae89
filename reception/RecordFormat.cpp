#include "RecordFormat.h"

#include <algorithm>

namespace {

std::string Trim(const std::string& s) {
    std::size_t first = 0, last = s.size();
    while (first < last && static_cast<unsigned char>(s[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) <= 32)
        --last;
    return s.substr(first, last - first);
}

// 1-based start; empty when start is outside the text or count is negative.
std::string Substring(const std::string& s, int start, int count) {
    if (start < 1 || start > static_cast<int>(s.size()) || count < 0) return {};
    return s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

// The piece's first character lands at the 1-based position; out of range clamps.
void Insert(std::string& s, const char* piece, int position) {
    if (position < 1) position = 1;
    const auto at = std::min(static_cast<std::size_t>(position - 1), s.size());
    s.insert(at, piece);
}

} // namespace

std::string StripLeadingZeros(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == '0' && !(i + 1 < s.size() && s[i + 1] == '.'))
        ++i;
    return s.substr(i);
}

std::string FormatRecord(const std::string& text) {
    const std::string t = Trim(text);

    std::string a = Substring(t, 1, 8);
    Insert(a, "/", 3);
    Insert(a, "/", 6);
    Insert(a, "/", 9);

    std::string b = Substring(t, 9, 7);
    if (b == "0000000") {
        b = "0";
    } else {
        Insert(b, ".", 5);
        b = StripLeadingZeros(b);
    }

    std::string c = Substring(t, 16, 7);
    Insert(c, ".", 4);
    c = StripLeadingZeros(c);

    std::string d = Substring(t, 23, 7);
    Insert(d, ".", 4);
    d = StripLeadingZeros(d);

    std::string line;
    line.reserve(a.size() + b.size() + c.size() + d.size() + 6);
    line.append(a).append(", ").append(b).append(", ").append(c).append(", ").append(d);
    return line;
}

std::string_view ShortLineOf(std::string_view fullLine) {
    constexpr std::size_t stampLength = 13; // "ab/cd/ef/gh, "
    return fullLine.size() > stampLength ? fullLine.substr(stampLength) : std::string_view();
}

void MakeSingleLine(std::string& line) {
    for (char& c : line)
        if (IsControlByte(static_cast<unsigned char>(c))) c = ControlSubstitute;
}
