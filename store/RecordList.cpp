/*
 * Renders rows of the list as text, singly or streamed through a sink; both go through
 * appendShownLine(), so a row has the same form either way.
 */
#include "store/RecordList.h"

#include "reception/ArrivalTime.h"

bool RecordList::setFullLines(bool full) {
    if (full == m_fullLines) return false;
    m_fullLines = full;
    // count() is of rows, so a filter that shows none gives false even when the store has records.
    return count() > 0;
}

bool RecordList::setArrivalTimesShown(bool shown) {
    if (shown == m_times) return false;
    m_times = shown;
    return count() > 0;
}

void RecordList::appendShownLine(std::size_t i, std::string& out) const {
    if (m_times) {
        appendLocalTime(arrivalTime(i), out);
        out.append(", ");
    }
    const std::string_view shown = visibleLine(i);
    out.append(shown.data(), shown.size());
}

bool RecordList::writeShown(const std::function<bool(const char*, std::size_t)>& sink) const {
    constexpr std::size_t ChunkSize = 64 * 1024;
    std::string chunk;
    // The size is tested after a whole line went in, so the room exceeds ChunkSize by one line
    // with its time prefix and CR LF.
    chunk.reserve(ChunkSize + TimePrefixLength + RecordStore::MaxLineLength + 2);
    for (std::size_t i = 0; i < count(); ++i) {
        appendShownLine(i, chunk);
        chunk.append("\r\n");
        if (chunk.size() >= ChunkSize) {
            if (!sink(chunk.data(), chunk.size())) return false;
            chunk.clear();
        }
    }
    // Sends what is left over; an empty list returns true without calling sink.
    return chunk.empty() || sink(chunk.data(), chunk.size());
}
