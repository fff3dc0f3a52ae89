#pragma once

#include "filter/FilterProgram.h"
#include "filter/FilterSyntax.h"

#include <string_view>

// Compiles a filter expression (FilterSyntax.h) into program, which it replaces. Returns false
// with error set where the expression does not parse or breaks a limit; program is then
// unspecified. Local times are converted with the machine's time zone as it is at the call.
// Throws only std::bad_alloc.
bool parseFilter(std::string_view expression, const FilterOptions& options, FilterProgram& program,
                 FilterError& error);
