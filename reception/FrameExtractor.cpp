/*
 * Moves bytes from a source into the caller's ring and cuts frames from the ring's front.
 * takeFrame() either drops noise up to an STX or takes a whole window, which becomes a record only
 * if it ends in LF. Both steps rely on m_received: less the ring's count, it numbers the front
 * byte, so bytes put into the ring other than by fill() would shift the times of skipped ones.
 */
#include "reception/FrameExtractor.h"

#include "reception/RecordFormat.h"

#include <algorithm>

int FrameExtractor::fill(int available, const ReadFn& read) {
    std::uint8_t buffer[ReceiveBufferSize];
    int moved = 0;
    while (available > 0) {
        const int want = std::min({available, ReceiveBufferSize, m_ring.freeSpace()});
        if (want <= 0) break;
        const int got = read(buffer, want);
        if (got <= 0) break;
        for (int i = 0; i < got; ++i)
            m_ring.put(buffer[i]); // room was checked above
        moved += got;
        available -= got;
    }
    m_received += static_cast<std::uint64_t>(moved);
    return moved;
}

FrameExtractor::Taken FrameExtractor::takeFrame(std::string& fullLine) {
    std::uint8_t b = 0;
    if (!m_ring.peek(b)) return Taken::NotEnough;

    if (b != STX) {
        // Skip only the noise: the next STX may begin a good frame.
        const std::uint64_t first = m_received - static_cast<std::uint64_t>(m_ring.count());
        // With 100 bytes received and 40 still held, the noise starts at byte 60.
        m_skipped.begin(SkippedBytes::Reason::NoiseBeforeStx, first, arrival(first));
        while (m_ring.peek(b) && b != STX) {
            m_ring.get(b);
            m_skipped.push(b);
            ++m_counters.discardedBytes;
        }
        m_skipped.end(arrival(m_received - static_cast<std::uint64_t>(m_ring.count()) - 1));
        return Taken::Resynced;
    }

    // The STX was only peeked at, so a partial frame stays whole in the ring for a later call.
    if (m_ring.count() < FrameLength) return Taken::NotEnough;

    char frame[FrameLength];
    for (char& c : frame) {
        m_ring.get(b);
        c = static_cast<char>(b);
    }
    if (static_cast<std::uint8_t>(frame[FrameLength - 1]) != LF) {
        ++m_counters.badLastByte;
        const std::uint64_t end = m_received - static_cast<std::uint64_t>(m_ring.count());
        m_skipped.begin(SkippedBytes::Reason::NoLineFeed, end - FrameLength,
                        arrival(end - FrameLength));
        for (const char c : frame)
            m_skipped.push(static_cast<std::uint8_t>(c));
        m_skipped.end(arrival(end - 1));
        return Taken::BadLastByte;
    }

    fullLine = formatRecord(std::string(frame, FrameLength));
    // This must follow formatRecord(), which trims STX and LF as bytes up to 32; replaced earlier,
    // they would stay as '?' and shift the fields.
    makeSingleLine(fullLine);
    ++m_counters.goodFrames;
    return Taken::Record;
}
