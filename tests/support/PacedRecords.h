#pragma once

// Records written into a pseudo-terminal at a line's full pace, a record per write, each write's
// moment kept: what the attached equipment on a real line would do, with a log of when each
// record's line feed left.

#include "Frames.h"
#include "Pty.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace testsupport {

inline std::int64_t utcMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class PacedRecords {
  public:
    // Writes records 0..count-1 at baud (10 bits a byte), on a thread of its own.
    PacedRecords(const Pty& pty, int count, int baud) : m_sentUs(static_cast<std::size_t>(count)) {
        m_thread = std::thread([this, &pty, count, baud] {
            const std::int64_t periodUs = 32 * 10 * 1000000LL / baud;
            const std::int64_t start = utcMicroseconds();
            for (int n = 0; n < count; ++n) {
                while (utcMicroseconds() < start + n * periodUs)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                pty.write(testframes::frameOf(testframes::payloadOf(static_cast<unsigned>(n))));
                m_sentUs[static_cast<std::size_t>(n)] = utcMicroseconds();
            }
        });
    }
    ~PacedRecords() { finish(); }
    PacedRecords(const PacedRecords&) = delete;
    PacedRecords& operator=(const PacedRecords&) = delete;

    // Waits for the last write; then when each record's write ended, µs since the epoch.
    const std::vector<std::int64_t>& sentUs() {
        finish();
        return m_sentUs;
    }

  private:
    void finish() {
        if (m_thread.joinable()) m_thread.join();
    }

    std::vector<std::int64_t> m_sentUs;
    std::thread m_thread;
};

} // namespace testsupport
