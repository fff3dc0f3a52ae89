#include "RingBuffer.h"

#include <stdexcept>

TRingBuffer::TRingBuffer(int size) : FSize(size) {
    if (size < 1) throw std::invalid_argument("ring size must be at least 1");
    FBuffer = new std::uint8_t[static_cast<unsigned>(size) + 1];
}

TRingBuffer::~TRingBuffer() {
    delete[] FBuffer;
}
