#pragma once

// Files of records in a folder of their own, for the store's tests.

#include "store/RecordStore.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace storetest {

inline constexpr std::int64_t At = 1797413400123; // 2026-12-16T09:30:00.123Z

// A recording's line for record n, arrived ms after At (ms below 877).
inline std::string recordingLine(std::int64_t ms, int n) {
    return "2026-12-16T09:30:00." + std::to_string(123 + ms) + "Z\t12/34/56/78, " +
           std::to_string(n) + ", 2, 3\r\n";
}

class Folder {
  public:
    Folder() {
        char name[] = "/tmp/nivrec-store-XXXXXX";
        m_path = mkdtemp(name);
    }
    ~Folder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    std::string file(const std::string& name, const std::string& bytes) const {
        const std::string path = m_path + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    void add(const std::string& path, const std::string& bytes) const {
        std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
    }
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

inline void indexAll(RecordStore& store) {
    while (store.indexMore(1 << 20) > 0 || !store.indexedAll()) {
    }
}

} // namespace storetest
