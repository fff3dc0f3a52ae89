#include "reception/RingBuffer.h"

#include <stdexcept>

RingBuffer::RingBuffer(int size) : m_size(size) {
    if (size < 1) throw std::invalid_argument("ring size must be at least 1");
    m_buffer = new std::uint8_t[static_cast<unsigned>(size) + 1];
}

RingBuffer::~RingBuffer() {
    delete[] m_buffer;
}
