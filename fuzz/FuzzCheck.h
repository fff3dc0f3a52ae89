#pragma once

#include <cstdlib>

// A property every input must keep: libFuzzer keeps an input that breaks it as a crash.
inline void check(bool ok) {
    if (!ok) std::abort();
}
