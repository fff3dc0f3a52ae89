#pragma once

#include <cstdint>

// Fixed-capacity byte FIFO between the port and the frame extractor.
// One slot stays free, so a ring of size N holds at most N bytes in N + 1 slots.
// Not thread-safe: every user runs on one thread.
class TRingBuffer {
  public:
    explicit TRingBuffer(int size);
    ~TRingBuffer();
    TRingBuffer(const TRingBuffer&) = delete;
    TRingBuffer& operator=(const TRingBuffer&) = delete;

    // Appends one byte. Returns false when full; the byte is then lost and the ring unchanged.
    bool Put(std::uint8_t b);
    // Removes the oldest byte into b. Returns false when empty and leaves b untouched.
    bool Get(std::uint8_t& b);
    // Copies the oldest byte into b without removing it. Returns false when empty.
    bool Peek(std::uint8_t& b) const;
    // Number of bytes held, 0 to Size().
    int Count() const;
    int Size() const { return FSize; }
    int Free() const { return FSize - Count(); }

  private:
    int Next(int pos) const { return pos == FSize ? 0 : pos + 1; }

    int FSize;
    int FReadPos = 0;
    int FWritePos = 0;
    std::uint8_t* FBuffer;
};

// Inline: the receive path calls these once per byte.
inline bool TRingBuffer::Put(std::uint8_t b) {
    const int next = Next(FWritePos);
    if (next == FReadPos) return false;
    FBuffer[next] = b;
    FWritePos = next;
    return true;
}

inline bool TRingBuffer::Get(std::uint8_t& b) {
    if (FReadPos == FWritePos) return false;
    FReadPos = Next(FReadPos);
    b = FBuffer[FReadPos];
    return true;
}

inline bool TRingBuffer::Peek(std::uint8_t& b) const {
    if (FReadPos == FWritePos) return false;
    b = FBuffer[Next(FReadPos)];
    return true;
}

inline int TRingBuffer::Count() const {
    const int d = FWritePos - FReadPos;
    return d >= 0 ? d : FSize + d + 1;
}
