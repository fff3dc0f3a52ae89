/*
 * Checks the whole field before writing its digits in normal form, by narrowing index ranges over
 * the text rather than converting it to a number.
 */
#include "export/ValueText.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

char* writeValueText(std::string_view field, char point, char* out) {
    std::size_t i = 0, end = field.size();
    while (i < end && isBlank(field[i]))
        ++i;
    while (end > i && isBlank(field[end - 1]))
        --end;
    bool negative = false;
    if (i < end && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    std::size_t intFrom = i;
    while (i < end && isDigit(field[i]))
        ++i;
    const std::size_t intTo = i;
    std::size_t fracFrom = i, fracTo = i;
    if (i < end && field[i] == '.') {
        fracFrom = ++i;
        while (i < end && isDigit(field[i]))
            ++i;
        fracTo = i;
    }
    // Anything left over, or no digit on either side of the point, is not a number; nothing has
    // been written yet.
    if (i != end || (intTo == intFrom && fracTo == fracFrom)) return nullptr;
    // Keeps one digit, so "000" gives "0".
    while (intFrom + 1 < intTo && field[intFrom] == '0')
        ++intFrom;
    if (negative) *out++ = '-';
    // The only character that can be added: ".5" becomes "0.5", hence the room for one byte more
    // than the field.
    if (intFrom == intTo) *out++ = '0';
    for (std::size_t k = intFrom; k < intTo; ++k)
        *out++ = field[k];
    if (fracTo != fracFrom) {
        *out++ = point;
        for (std::size_t k = fracFrom; k < fracTo; ++k)
            *out++ = field[k];
    }
    return out;
}
