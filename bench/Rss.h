#pragma once

#include <fstream>
#include <string>

// The process's resident memory now, in KiB (Linux).
inline long rssKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// The process's own memory now, in KiB: anonymous pages only, so that the pages of mapped
// files, which the kernel may drop and read again, do not count (Linux).
inline long rssAnonKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "RssAnon:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}
