#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

// The first place needle stands in hay[0, n), or null. glibc's memmem where there is one: it
// skips ahead far better than a search for the needle's first byte.
inline const char* findBytes(const char* hay, std::size_t n, std::string_view needle) {
#ifdef __GLIBC__
    return static_cast<const char*>(memmem(hay, n, needle.data(), needle.size()));
#else
    const char* end = hay + n;
    const char* hit = std::search(hay, end, needle.begin(), needle.end());
    return hit == end ? nullptr : hit;
#endif
}
