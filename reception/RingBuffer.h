#pragma once

#include <cstdint>

// Fixed-capacity byte FIFO between the port and the frame extractor.
// One slot stays free, so a ring of size N holds at most N bytes in N + 1 slots.
// Not thread-safe: every user runs on one thread.
class RingBuffer {
  public:
    explicit RingBuffer(int size);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Appends one byte. Returns false when full; the byte is then lost and the ring unchanged.
    bool put(std::uint8_t b);
    // Removes the oldest byte into b. Returns false when empty and leaves b untouched.
    bool get(std::uint8_t& b);
    // Copies the oldest byte into b without removing it. Returns false when empty.
    bool peek(std::uint8_t& b) const;
    // Number of bytes held, 0 to size().
    int count() const;
    int size() const { return m_size; }
    int freeSpace() const { return m_size - count(); }

  private:
    int advance(int pos) const { return pos == m_size ? 0 : pos + 1; }

    int m_size;
    int m_readPos = 0;
    int m_writePos = 0;
    std::uint8_t* m_buffer;
};

// Inline: the receive path calls these once per byte.
inline bool RingBuffer::put(std::uint8_t b) {
    const int next = advance(m_writePos);
    if (next == m_readPos) return false;
    m_buffer[next] = b;
    m_writePos = next;
    return true;
}

inline bool RingBuffer::get(std::uint8_t& b) {
    if (m_readPos == m_writePos) return false;
    m_readPos = advance(m_readPos);
    b = m_buffer[m_readPos];
    return true;
}

inline bool RingBuffer::peek(std::uint8_t& b) const {
    if (m_readPos == m_writePos) return false;
    b = m_buffer[advance(m_readPos)];
    return true;
}

inline int RingBuffer::count() const {
    const int d = m_writePos - m_readPos;
    return d >= 0 ? d : m_size + d + 1;
}
