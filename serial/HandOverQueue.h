#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// The bytes a reader thread hands to a taker thread, in runs that each keep when their bytes
// came. Not locked: the caller holds one lock over every call.
//
// Its memory is allocated and given back by the putting thread only (put(), tidy()); taking
// copies out and moves indexes. A buffer made on one thread and freed on another goes into the
// freeing thread's malloc cache, where that thread's own allocations reuse it: the two threads'
// chunks interleave, and a program that hands over a few bytes many times a second for weeks
// grows by the holes. Here the storage is two rings that grow to what is queued at most.
class HandOverQueue {
  public:
    // A piece taken: its byte count, when its last byte came and the time between its bytes.
    using OnTaken = std::function<void(int bytes, std::int64_t lastUs, double stepUs)>;

    // Putting thread: makes room for a run of up to count bytes, first letting the storage go
    // when nothing is queued and it has grown past what a quiet line needs. Throws
    // std::bad_alloc, the queue unchanged, when the storage cannot grow.
    void reserve(std::size_t count);
    // Putting thread: appends bytes that came as one run, within the room reserve() made.
    void put(const char* data, std::size_t count, std::int64_t lastUs, double stepUs);

    // Removes up to count bytes from the front into out; onTaken, when given, hears of each run's
    // part in order. Returns the bytes taken.
    std::size_t take(char* out, std::size_t count, const OnTaken& onTaken);
    // Forgets every byte queued; the storage stays.
    void clear();
    std::size_t size() const { return m_bytes.count; }
    std::size_t memoryBytes() const { return m_bytes.capacity + m_runs.capacity * sizeof(Run); }

    static constexpr std::size_t KeptBytes = 64 * 1024;
    static constexpr std::size_t KeptRuns = 256;

  private:
    struct Run {
        std::size_t bytes;
        std::int64_t lastUs;
        double stepUs;
    };
    template <typename T> struct Ring {
        std::unique_ptr<T[]> items;
        std::size_t capacity = 0;
        std::size_t head = 0;
        std::size_t count = 0;
        // Room for `more` after what it holds, the order kept.
        void reserve(std::size_t more, std::size_t least);
        void release();
    };

    Ring<char> m_bytes;
    Ring<Run> m_runs;
    std::size_t m_headTaken = 0; // bytes taken of the first run
};
