/*
 * Stores record lines back to back in large blocks, with a packed entry and an arrival time per
 * record in pages. A line never spans two blocks, so fullLine() can return a view straight into
 * one; blocks stay where they are as the vectors grow, and such views hold until clear(). Readers
 * go from index to page, from there to the entry, and from the entry to the block. An index must
 * be below m_count, as lookups do not check it.
 */
#include "reception/RecordStore.h"

#include "reception/ArrivalTime.h"
#include "reception/RecordFormat.h"

#include <cstring>
#include <stdexcept>

namespace {

// Grows capacity the way push_back would, so that the push_back after it cannot throw.
template <class Vector> void reserveOneMore(Vector& v) {
    // Doubling keeps the number of reallocations low; reserving just one more each time could move
    // the pointers on every call.
    if (v.size() == v.capacity()) v.reserve(v.capacity() == 0 ? 1 : 2 * v.capacity());
}

} // namespace

RecordStore::RecordStore() = default;
RecordStore::~RecordStore() = default;

void RecordStore::append(std::string_view fullLine, std::int64_t arrivalMs) {
    const std::size_t len = fullLine.size();
    // The length shares its entry with the offset and has only the low 16 bits.
    if (len > MaxLineLength) throw std::length_error("record line too long");

    // Everything that may throw comes before the first change, so a throw changes nothing.
    // An empty line takes no bytes and needs no block: a store may have none yet.
    std::unique_ptr<char[]> block;
    if (len > BlockSize - m_usedInLastBlock) {
        block.reset(new char[BlockSize]); // no zeroing: lines are written before they are read
        reserveOneMore(m_blocks);
    }
    std::unique_ptr<Page> page;
    // Equal exactly when every page is full: the next record's page number is then one past the
    // last page.
    if ((m_count >> PageShift) == m_pages.size()) {
        page.reset(new Page); // no zeroing, as for blocks
        reserveOneMore(m_pages);
    }
    if (block) {
        // What was left of the previous block stays unused, which keeps the line in one piece.
        m_blocks.push_back(std::move(block));
        m_usedInLastBlock = 0;
    }
    if (page) m_pages.push_back(std::move(page));

    std::uint64_t offset = 0;
    if (len > 0) {
        copySingleLine(fullLine, m_blocks.back().get() + m_usedInLastBlock);
        offset =
            (static_cast<std::uint64_t>(m_blocks.size() - 1) << BlockShift) + m_usedInLastBlock;
    }
    Page& p = *m_pages[m_count >> PageShift];
    // Offset 5 with length 20 is stored as 5 * 65536 + 20 = 327700; fullLine() takes it apart
    // again.
    p.entries[m_count & (PageSize - 1)] = (offset << 16) | len;
    p.times[m_count & (PageSize - 1)] = arrivalMs;
    m_usedInLastBlock += len;
    ++m_count;
    m_modified = true;
}

std::uint64_t RecordStore::entry(std::size_t i) const {
    return m_pages[i >> PageShift]->entries[i & (PageSize - 1)];
}

std::int64_t RecordStore::arrivalTime(std::size_t i) const {
    return m_pages[i >> PageShift]->times[i & (PageSize - 1)];
}

void RecordStore::setArrivalTimesShown(bool shown) {
    if (shown == m_timesShown) return;
    m_timesShown = shown;
    // Without records the switch changes no text that writeVisible() would give, so the store does
    // not count as modified.
    if (m_count > 0) m_modified = true;
}

void RecordStore::appendShownLine(std::size_t i, std::string& out) const {
    if (m_timesShown) {
        appendLocalTime(arrivalTime(i), out);
        out.append(", ");
    }
    const std::string_view line = visibleLine(i);
    out.append(line.data(), line.size());
}

std::string_view RecordStore::fullLine(std::size_t i) const {
    const std::uint64_t e = entry(i);
    const auto len = static_cast<std::size_t>(e & 0xFFFF);
    if (len == 0) return {}; // its offset points at no block
    const std::uint64_t offset = e >> 16;
    const char* block = m_blocks[offset >> BlockShift].get();
    return {block + (offset & (BlockSize - 1)), len};
}

std::string_view RecordStore::shortLine(std::size_t i) const {
    return shortLineOf(fullLine(i));
}

void RecordStore::toggleFullLines() {
    m_fullVisible = !m_fullVisible;
    if (m_count > 0) m_modified = true;
}

void RecordStore::clear() {
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_pages.clear();
    m_pages.shrink_to_fit();
    m_count = 0;
    // Marks the missing block as full, so the next line that has bytes allocates one before
    // m_blocks.back() is used.
    m_usedInLastBlock = BlockSize;
    m_modified = false;
}

bool RecordStore::writeVisible(const std::function<bool(const char*, std::size_t)>& sink) const {
    constexpr std::size_t ChunkSize = 64 * 1024;
    std::string chunk;
    // Room for a chunk just short of ChunkSize plus one longest line, its time and the line end,
    // so the buffer need not grow.
    chunk.reserve(ChunkSize + TimePrefixLength + MaxLineLength + 2);
    for (std::size_t i = 0; i < m_count; ++i) {
        appendShownLine(i, chunk);
        chunk.append("\r\n");
        if (chunk.size() >= ChunkSize) {
            // Chunks handed over before a failure are not taken back, so the sink may hold part of
            // the text.
            if (!sink(chunk.data(), chunk.size())) return false;
            chunk.clear();
        }
    }
    // An empty store succeeds without calling the sink.
    return chunk.empty() || sink(chunk.data(), chunk.size());
}

std::size_t RecordStore::memoryBytes() const {
    // Counts blocks and pages at full size, however little of them is used, and leaves out the
    // vectors that point to them.
    return m_blocks.size() * BlockSize + m_pages.size() * sizeof(Page);
}
