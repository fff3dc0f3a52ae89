#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

// When the line reader looks at the line again, from what its batches brought. It reads no
// clock: the reader passes the time each batch began, so tests drive it by hand.
//
// After a batch the next look comes one Interval after the batch began: a steady stream
// costs one wake per Interval whatever its rate. A flood, FloodWindowBytes or more read
// within the last Interval (about 1 MB/s, beyond any UART's rate), comes back after Pause
// instead: the kernel holds only about 68 KiB of input, which would cap its throughput, and
// a sender that writes a record at a time, unblocked by each read, has written a batch's
// worth by then. A batch that finds little because the sender was held up for a moment does
// not end the flood.
//
// Relaxed (nothing shows the records as they come, the window being minimized): the next
// look comes RelaxedInterval after the batch began, or sooner on a fast line, which must not
// bring more than RelaxedFillBytes meanwhile, a quarter of what the kernel holds.
class ReadCadence {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds Interval{44};
    static constexpr std::chrono::milliseconds Pause{2};
    static constexpr std::chrono::milliseconds RelaxedInterval{200};
    static constexpr std::int64_t FloodWindowBytes = 45000;
    static constexpr std::int64_t RelaxedFillBytes = 16384;

    // Within one look at the line (a batch): read in chunks of ChunkBytes, at most
    // MostPerBatch, which lets commands in during a flood.
    static constexpr std::int64_t ChunkBytes = 16384;
    static constexpr std::int64_t MostPerBatch = std::int64_t{1} << 20;
    // A read shorter than this found the kernel's line buffer (4 KiB) all but empty.
    static constexpr std::int64_t ShortRead = 512;
    // The kernel moves pending input into that buffer a moment after a read makes room, and a
    // sender unblocked by the read writes more: a batch that brought three quarters of the buffer
    // or more since it last waited waits GraceMs for the rest and goes on. Reading on at once
    // would chase a sender that writes a record at a time, a record at a time. Less (a relaxed
    // batch of a 115200 baud stream) left nothing behind.
    static constexpr std::int64_t GraceBytes = 3072;
    static constexpr int GraceMs = 1;

    // bytesPerSecond: the most the line brings (a tenth of its baud rate); 0 when unknown.
    explicit ReadCadence(std::int64_t bytesPerSecond);

    // A batch that began at `began` read `bytes`.
    void batchRead(Clock::time_point began, std::int64_t bytes);
    // When to look at the line again after the last batch.
    Clock::time_point nextLook(bool relaxed) const;

  private:
    Clock::duration m_relaxedInterval;
    // The batches within an Interval of the last one, which is always kept.
    std::deque<std::pair<Clock::time_point, std::int64_t>> m_recent;
    std::int64_t m_recentBytes = 0;
};
