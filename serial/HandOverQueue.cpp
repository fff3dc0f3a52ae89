/*
 * Queues bytes in one ring and, in a second, a record of each run's length and timing. reserve()
 * must precede put(), which copies without checking for room. take() drains both rings together,
 * and m_headTaken remembers how far into the first run it got, so the run lengths less m_headTaken
 * always add up to the bytes held.
 */
#include "serial/HandOverQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

template <typename T> void HandOverQueue::Ring<T>::reserve(std::size_t more, std::size_t least) {
    if (count + more <= capacity) return;
    // With 4000 of 4096 used and 200 more wanted, this picks 8192; doubling keeps repeated growth
    // rare.
    const std::size_t grown = std::max({least, 2 * capacity, count + more});
    std::unique_ptr<T[]> larger(new T[grown]);
    // The held items may wrap past the end; copying both parts in order lets head restart at 0.
    const std::size_t first = std::min(count, capacity - head);
    std::copy(items.get() + head, items.get() + head + first, larger.get());
    std::copy(items.get(), items.get() + (count - first), larger.get() + first);
    items = std::move(larger);
    capacity = grown;
    head = 0;
}

template <typename T> void HandOverQueue::Ring<T>::release() {
    items.reset();
    capacity = head = count = 0;
}

void HandOverQueue::reserve(std::size_t count) {
    if (m_bytes.count == 0) {
        if (m_bytes.capacity > KeptBytes) m_bytes.release();
        if (m_runs.capacity > KeptRuns) m_runs.release();
    }
    m_bytes.reserve(count, 4096);
    m_runs.reserve(1, 16);
}

void HandOverQueue::put(const char* data, std::size_t count, std::int64_t lastUs, double stepUs) {
    if (count == 0) return;
    std::size_t tail = (m_bytes.head + m_bytes.count) % m_bytes.capacity;
    const std::size_t first = std::min(count, m_bytes.capacity - tail);
    std::memcpy(m_bytes.items.get() + tail, data, first);
    std::memcpy(m_bytes.items.get(), data + first, count - first);
    m_bytes.count += count;
    tail = (m_runs.head + m_runs.count) % m_runs.capacity;
    m_runs.items[tail] = {count, lastUs, stepUs};
    ++m_runs.count;
}

std::size_t HandOverQueue::take(char* out, std::size_t count, const OnTaken& onTaken) {
    std::size_t taken = 0;
    while (taken < count && m_runs.count > 0) {
        const Run& run = m_runs.items[m_runs.head];
        const std::size_t n = std::min(count - taken, run.bytes - m_headTaken);
        const std::size_t first = std::min(n, m_bytes.capacity - m_bytes.head);
        std::memcpy(out + taken, m_bytes.items.get() + m_bytes.head, first);
        std::memcpy(out + taken + first, m_bytes.items.get(), n - first);
        m_bytes.head = (m_bytes.head + n) % m_bytes.capacity;
        m_bytes.count -= n;
        taken += n;
        m_headTaken += n;
        // The time is that of the piece's last byte: 4 bytes taken of a run of 10 ending at 1000
        // with step 100 give 1000 - 6 * 100 = 400.
        if (onTaken)
            onTaken(static_cast<int>(n),
                    run.lastUs -
                        std::llround(run.stepUs * static_cast<double>(run.bytes - m_headTaken)),
                    run.stepUs);
        if (m_headTaken == run.bytes) {
            m_runs.head = (m_runs.head + 1) % m_runs.capacity;
            --m_runs.count;
            m_headTaken = 0;
        }
    }
    return taken;
}

void HandOverQueue::clear() {
    m_bytes.head = m_bytes.count = 0;
    m_runs.head = m_runs.count = 0;
    // Left over, this would make the next run look partly taken.
    m_headTaken = 0;
}
