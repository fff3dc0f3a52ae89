#pragma once

#include <cstdint>
#include <deque>
#include <limits>

// When each byte of a received stream arrived, so that a record gets the arrival of its last
// byte, not the moment a batch of records was read. Bytes are numbered from 0 in the order they
// join the stream; the reader tells them in runs, each with the arrival of its last byte and
// the time between two of its bytes.
class ByteTimeline {
  public:
    // The next `bytes` bytes: the last arrived at lastUs (microseconds since the epoch, UTC),
    // each one before it stepUs earlier than the next.
    void append(std::uint64_t bytes, std::int64_t lastUs, double stepUs);
    // The index the next byte appended gets.
    std::uint64_t end() const { return m_end; }

    // The arrival of byte `index`, in milliseconds since the epoch, never before one this
    // returned earlier (time runs forward, whatever the estimate says). Forgets the runs before
    // index, so indexes asked for must not go back. nowMs stands in for a byte no run told of.
    std::int64_t arrivalMs(std::uint64_t index, std::int64_t nowMs);

  private:
    struct Run {
        std::uint64_t end; // one past its last byte
        std::int64_t lastUs;
        double stepUs;
    };
    std::deque<Run> m_runs;
    std::uint64_t m_end = 0;
    std::int64_t m_lastMs = std::numeric_limits<std::int64_t>::min();
};
