/*
 * Dates the bytes of each read from the previous read's last byte, the last moment the line was
 * empty, and the time one byte takes.
 */
#include "reception/ArrivalEstimator.h"

#include <algorithm>
#include <cmath>

ArrivalEstimator::ArrivalEstimator(int baudRate, std::int64_t openedUs)
    : m_usPerByte(baudRate > 0 ? 1e7 / baudRate : 0), m_lineEmptyUs(openedUs),
      m_lastByteUs(openedUs) {}

ArrivalEstimator::Run ArrivalEstimator::read(std::int64_t bytes, std::int64_t readUs) {
    const double n = static_cast<double>(bytes);
    const double read = static_cast<double>(readUs);
    const double first = std::min(read, std::max(static_cast<double>(m_lastByteUs) + m_usPerByte,
                                                 static_cast<double>(m_lineEmptyUs)));
    // Ten bytes at 1000 us each, the first at 5000, would end at 14000; a read at 12000 caps that,
    // and the step shrinks to 7000 / 9 us.
    const double last = std::min(read, first + (n - 1) * m_usPerByte);
    m_lastByteUs = static_cast<std::int64_t>(std::llround(last));
    return {m_lastByteUs, n > 1 ? (last - first) / (n - 1) : 0.0};
}
