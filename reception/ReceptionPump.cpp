/*
 * Couples a ring with the extractor that cuts it; drain() repeats takeFrame() until no whole frame
 * or noise is left.
 */
#include "reception/ReceptionPump.h"

#include <stdexcept>

namespace {

// Runs inside the initializer list, so a bad capacity throws before the ring is built.
int checkedCapacity(int capacity) {
    if (capacity < FrameExtractor::FrameLength)
        throw std::invalid_argument("reception ring smaller than a frame");
    return capacity;
}

} // namespace

ReceptionPump::ReceptionPump(int capacity)
    : m_ring(checkedCapacity(capacity)), m_extractor(m_ring) {}

int ReceptionPump::fill(int available, const ReadFn& read) {
    return m_extractor.fill(available, read);
}

std::size_t ReceptionPump::drain(const std::function<void(const std::string&)>& onRecord) {
    std::size_t records = 0;
    std::string line;
    for (Taken taken = takeFrame(line); taken != Taken::NotEnough; taken = takeFrame(line)) {
        // Resynced and BadLastByte have taken bytes out of the ring, so going on makes progress
        // and the loop ends.
        if (taken != Taken::Record) continue;
        ++records;
        onRecord(line);
    }
    return records;
}
