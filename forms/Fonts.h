#pragma once

#include <QFont>

// A font as the forms were designed with it: family and character height in pixels.
// Where the family is missing the system substitutes a sans-serif font.
inline QFont designFont(const char* family, int pixelSize, bool bold = false) {
    QFont font{QString::fromLatin1(family)};
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}
