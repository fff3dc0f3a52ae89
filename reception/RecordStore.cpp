#include "RecordStore.h"

#include "RecordFormat.h"

#include <cstring>
#include <stdexcept>

RecordStore::RecordStore() = default;
RecordStore::~RecordStore() = default;

void RecordStore::append(std::string_view fullLine) {
    const std::size_t len = fullLine.size();
    if (len > MaxLineLength) throw std::length_error("record line too long");
    if (m_usedInLastBlock + len > BlockSize) {
        m_blocks.emplace_back(new char[BlockSize]);
        m_usedInLastBlock = 0;
    }
    if ((m_count >> PageShift) == m_pages.size()) m_pages.emplace_back(new std::uint64_t[PageSize]);

    char* dst = m_blocks.back().get() + m_usedInLastBlock;
    for (std::size_t k = 0; k < len; ++k) {
        const auto c = static_cast<unsigned char>(fullLine[k]);
        dst[k] = isControlByte(c) ? ControlSubstitute : static_cast<char>(c);
    }
    const std::uint64_t offset =
        (static_cast<std::uint64_t>(m_blocks.size() - 1) << BlockShift) + m_usedInLastBlock;
    m_pages[m_count >> PageShift][m_count & (PageSize - 1)] = (offset << 16) | len;
    m_usedInLastBlock += len;
    ++m_count;
    m_modified = true;
}

std::uint64_t RecordStore::entry(std::size_t i) const {
    return m_pages[i >> PageShift][i & (PageSize - 1)];
}

std::string_view RecordStore::fullLine(std::size_t i) const {
    const std::uint64_t e = entry(i);
    const std::uint64_t offset = e >> 16;
    const char* block = m_blocks[offset >> BlockShift].get();
    return {block + (offset & (BlockSize - 1)), static_cast<std::size_t>(e & 0xFFFF)};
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
    m_usedInLastBlock = BlockSize;
    m_modified = false;
}

bool RecordStore::writeVisible(const std::function<bool(const char*, std::size_t)>& sink) const {
    constexpr std::size_t ChunkSize = 64 * 1024;
    std::vector<char> chunk;
    chunk.reserve(ChunkSize + MaxLineLength + 2);
    for (std::size_t i = 0; i < m_count; ++i) {
        const std::string_view line = visibleLine(i);
        chunk.insert(chunk.end(), line.begin(), line.end());
        chunk.push_back('\r');
        chunk.push_back('\n');
        if (chunk.size() >= ChunkSize) {
            if (!sink(chunk.data(), chunk.size())) return false;
            chunk.clear();
        }
    }
    return chunk.empty() || sink(chunk.data(), chunk.size());
}

std::size_t RecordStore::memoryBytes() const {
    return m_blocks.size() * BlockSize + m_pages.size() * PageSize * sizeof(std::uint64_t);
}
