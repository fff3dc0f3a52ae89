/*
 * Supplies the default short line for sources that do not override it.
 */
#include "filter/RecordSource.h"

#include "reception/RecordFormat.h"

std::string_view RecordSource::shortLine(std::size_t i) const {
    return shortLineOf(fullLine(i));
}
