#pragma once

#include "reception/RingBuffer.h"
#include "reception/SkippedBytes.h"

#include <cstdint>
#include <functional>
#include <string>

// Frame quality seen so far; only ever grows.
struct FrameCounters {
    std::uint64_t goodFrames = 0;
    std::uint64_t badLastByte = 0;    // 32-byte windows starting with STX but not ending in LF
    std::uint64_t discardedBytes = 0; // bytes skipped while looking for the next STX
};

// Cuts the byte stream held in a ring into 32-byte frames (STX, 30 payload bytes, LF)
// and formats each good one. The ring belongs to the caller.
//
// Data flow: port --fill--> ring --takeFrame--> full line (caller appends it to the records).
// ReceptionPump owns a ring and an extractor together; readers of a line use it.
class FrameExtractor {
  public:
    static constexpr int FrameLength = 32;
    static constexpr int ReceiveBufferSize = 256;
    static constexpr std::uint8_t STX = 0x02;
    static constexpr std::uint8_t LF = 0x0A;

    // Reads up to max bytes into buf; returns how many were read (0 or less: none).
    using ReadFn = std::function<int(std::uint8_t* buf, int max)>;
    // When the byte at streamOffset came (ms since the epoch), the bytes numbered from 0 in the
    // order fill() took them; asked in increasing order, and only for skipped bytes.
    using ArrivalClock = std::function<std::int64_t(std::uint64_t streamOffset)>;

    explicit FrameExtractor(RingBuffer& ring) : m_ring(ring) {}

    // Moves up to `available` bytes from read() into the ring, in reads of at most
    // ReceiveBufferSize and never more than the ring has room for, so nothing is dropped:
    // what does not fit stays with the source. Returns the number of bytes moved.
    int fill(int available, const ReadFn& read);

    // True when a frame may be taken (the ring holds a whole frame's worth of bytes).
    bool frameWaiting() const { return m_ring.count() >= FrameLength; }

    enum class Taken {
        NotEnough,   // fewer than 32 bytes and no noise to skip: nothing taken
        Record,      // fullLine holds the new record
        BadLastByte, // a 32-byte window began with STX but did not end in LF: dropped whole
        Resynced     // bytes before the next STX (or all held bytes) were discarded
    };
    // Takes at most one frame. On Record, fullLine is the formatted line, one line always
    // (control bytes replaced). fullLine is untouched otherwise.
    Taken takeFrame(std::string& fullLine);

    const FrameCounters& counters() const { return m_counters; }
    // The last bytes skipped (Resynced, BadLastByte), with their times when a clock is set.
    const SkippedBytes& skipped() const { return m_skipped; }
    void setArrivalClock(ArrivalClock clock) { m_clock = std::move(clock); }

  private:
    std::int64_t arrival(std::uint64_t streamOffset) const {
        return m_clock ? m_clock(streamOffset) : 0;
    }

    RingBuffer& m_ring;
    FrameCounters m_counters;
    std::uint64_t m_received = 0; // bytes fill() moved into the ring, ever
    SkippedBytes m_skipped;
    ArrivalClock m_clock;
};
