#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The last bytes the frame extractor let go of, with when they came and why, so that a user can
// see what a misbehaving instrument sends (a hex view beside the counters). Consecutive skipped
// bytes that went for the same reason form one run, however the reads cut them.
//
// Bounded: the last Capacity bytes, in at most MaxRuns runs; older ones are let go (a run may
// lose its oldest bytes). Fixed memory, nothing allocated while noting. Not thread-safe: the
// extractor's thread notes and reads.
class SkippedBytes {
  public:
    static constexpr std::size_t Capacity = 4096;
    static constexpr std::size_t MaxRuns = 256;

    enum class Reason : std::uint8_t {
        NoiseBeforeStx, // bytes before the next STX
        NoLineFeed,     // a 32-byte frame that began with STX and did not end in LF
    };

    struct Run {
        Reason reason = Reason::NoiseBeforeStx;
        // Where its first byte was in the line's stream: every byte the line brought, from 0.
        std::uint64_t streamOffset = 0;
        // When its first and its last byte came, ms since the epoch; 0 when not known.
        std::int64_t firstMs = 0;
        std::int64_t lastMs = 0;
        std::string bytes;
    };

    // Starts noting bytes skipped for reason from streamOffset on, the first of which came at
    // firstMs; they continue the last run when that went for the same reason and ended just
    // before streamOffset. Then push() each byte, then end().
    void begin(Reason reason, std::uint64_t streamOffset, std::int64_t firstMs);
    void push(std::uint8_t byte) {
        m_bytes[m_written++ % Capacity] = byte;
        ++m_runs[(m_runCount - 1) % MaxRuns].length;
    }
    // The last byte pushed came at lastMs.
    void end(std::int64_t lastMs) { m_runs[(m_runCount - 1) % MaxRuns].lastMs = lastMs; }

    // The runs held, oldest first: a copy, for a view.
    std::vector<Run> runs() const;
    // Bytes ever noted; only grows, so a view can tell whether there is anything new.
    std::uint64_t noted() const { return m_written; }

  private:
    struct Slot {
        Reason reason = Reason::NoiseBeforeStx;
        std::uint64_t streamOffset = 0;
        std::uint64_t firstByte = 0; // its first byte's number among those noted
        std::uint64_t length = 0;
        std::int64_t firstMs = 0;
        std::int64_t lastMs = 0;
    };

    std::uint8_t m_bytes[Capacity] = {};
    std::uint64_t m_written = 0;
    Slot m_runs[MaxRuns];
    std::uint64_t m_runCount = 0; // runs ever begun
};
