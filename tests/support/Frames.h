#pragma once

// Frames and payloads for tests: what the attached equipment would send.

#include <cstdio>
#include <string>

namespace testframes {

inline std::string frameOf(const std::string& payload) {
    return "\x02" + payload + "\n";
}

// A plausible 30-character payload, different for every n.
inline std::string payloadOf(unsigned n) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08u%07u%07u%07u0", 6103107u + n % 90000000u, n % 10000000u,
                  (n * 7u) % 10000000u, (n * 13u) % 10000000u);
    return buf;
}

} // namespace testframes
