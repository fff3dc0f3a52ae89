#pragma once

#include "reception/FrameExtractor.h"
#include "reception/RingBuffer.h"

#include <cstddef>
#include <functional>
#include <string>

// The whole receive path below the port: a ring of received bytes and the frame extractor
// that cuts it into records. Every reader of the line (the window, the decoder, the fuzzer,
// the benchmark) runs the same loop through it:
//
//   fill(bytes the source has, read) ... takeFrame() or drain() ... fill again
//
// A window posts one notification per frame in framesBuffered() not yet notified; each
// takes one frame, then fills again with what did not fit before.
// Not thread-safe; not copyable or movable (the extractor refers to the ring).
class ReceptionPump {
  public:
    static constexpr int DefaultCapacity = 16000;
    using ReadFn = FrameExtractor::ReadFn;
    using Taken = FrameExtractor::Taken;

    // Throws std::invalid_argument when capacity is below FrameExtractor::FrameLength:
    // such a ring could never hold a frame.
    explicit ReceptionPump(int capacity = DefaultCapacity);
    ReceptionPump(const ReceptionPump&) = delete;
    ReceptionPump& operator=(const ReceptionPump&) = delete;

    // Moves up to `available` bytes from read() into the ring, in reads of at most
    // FrameExtractor::ReceiveBufferSize and never more than the ring has room for, so
    // nothing is dropped: what does not fit stays with the source. Stops early when read()
    // returns 0 or less. Returns the number of bytes moved.
    int fill(int available, const ReadFn& read);

    // Whole frames' worth of bytes in the ring (bufferedBytes() / 32). Noise among them
    // makes the frames actually taken fewer, never more.
    int framesBuffered() const { return m_ring.count() / FrameExtractor::FrameLength; }
    bool frameWaiting() const { return m_extractor.frameWaiting(); }

    // Takes at most one frame. On Record, fullLine is the formatted line, one line always;
    // otherwise fullLine is untouched. NotEnough takes nothing.
    Taken takeFrame(std::string& fullLine) { return m_extractor.takeFrame(fullLine); }

    // Takes frames until NotEnough, handing each record's full line to onRecord. Afterwards
    // the ring is empty or holds the start of a frame shorter than 32 bytes. Returns the
    // number of records handed over. An exception from onRecord leaves the frames after
    // that record in the ring.
    std::size_t drain(const std::function<void(const std::string&)>& onRecord);

    const FrameCounters& counters() const { return m_extractor.counters(); }
    // The last bytes skipped, with why and, once a clock is set, when they came.
    const SkippedBytes& skipped() const { return m_extractor.skipped(); }
    // Tells when skipped bytes came (FrameExtractor::ArrivalClock); without one their times
    // are 0. A reader that keeps a ByteTimeline of what it fills passes its arrivalMs.
    void setArrivalClock(FrameExtractor::ArrivalClock clock) {
        m_extractor.setArrivalClock(std::move(clock));
    }
    int bufferedBytes() const { return m_ring.count(); }
    int capacity() const { return m_ring.size(); }
    int freeSpace() const { return m_ring.freeSpace(); }

  private:
    RingBuffer m_ring;
    FrameExtractor m_extractor;
};
