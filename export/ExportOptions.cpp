/*
 * Maps export columns to their names and back through one table, in which a column's enum value is
 * its index.
 */
#include "export/ExportOptions.h"

namespace {

// Must follow the order of ExportColumn: a swapped pair would put one column's name over another's
// data.
constexpr std::string_view Names[ExportColumnCount] = {"utc_time", "local_time", "stamp",
                                                       "value1",   "value2",     "value3"};

} // namespace

std::string_view exportColumnName(ExportColumn column) {
    return Names[static_cast<int>(column)];
}

std::optional<ExportColumn> exportColumnNamed(std::string_view name) {
    for (int i = 0; i < ExportColumnCount; ++i)
        if (Names[i] == name) return static_cast<ExportColumn>(i);
    return std::nullopt;
}

std::vector<ExportColumn> allExportColumns() {
    std::vector<ExportColumn> columns;
    for (int i = 0; i < ExportColumnCount; ++i)
        columns.push_back(static_cast<ExportColumn>(i));
    return columns;
}
