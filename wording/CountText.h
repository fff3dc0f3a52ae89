#pragma once

// A count in a text the user reads, with its noun in the number English gives it:
// countText(1, "%1 record read", "%1 records read") is "1 record read", and 0 or 2 take the
// second form. Each form is a whole text, so that a translation can later word each its own way
// (and add the forms its language has) without the code changing.

#include <QString>

// one and many: UTF-8 texts with "%1" where the count goes; the result holds no other
// replacement, so further .arg() calls fill %2, %3... of the text in order.
QString countText(qint64 count, const char* one, const char* many);
