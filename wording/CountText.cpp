/*
 * Picks the text by count, then fills in the number.
 */
#include "wording/CountText.h"

QString countText(qint64 count, const char* one, const char* many) {
    return QString::fromUtf8(count == 1 ? one : many).arg(count);
}
