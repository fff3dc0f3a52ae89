#include "RecordStore.h"

#include "RecordFormat.h"

#include <cstring>
#include <stdexcept>

RecordStore::RecordStore() = default;
RecordStore::~RecordStore() = default;

void RecordStore::Append(std::string_view fullLine) {
    const std::size_t len = fullLine.size();
    if (len > MaxLineLength) throw std::length_error("record line too long");
    if (FUsedInLastBlock + len > BlockSize) {
        FBlocks.emplace_back(new char[BlockSize]);
        FUsedInLastBlock = 0;
    }
    if ((FCount >> PageShift) == FPages.size()) FPages.emplace_back(new std::uint64_t[PageSize]);

    char* dst = FBlocks.back().get() + FUsedInLastBlock;
    for (std::size_t k = 0; k < len; ++k) {
        const auto c = static_cast<unsigned char>(fullLine[k]);
        dst[k] = IsControlByte(c) ? ControlSubstitute : static_cast<char>(c);
    }
    const std::uint64_t offset =
        (static_cast<std::uint64_t>(FBlocks.size() - 1) << BlockShift) + FUsedInLastBlock;
    FPages[FCount >> PageShift][FCount & (PageSize - 1)] = (offset << 16) | len;
    FUsedInLastBlock += len;
    ++FCount;
    FModified = true;
}

std::uint64_t RecordStore::Entry(std::size_t i) const {
    return FPages[i >> PageShift][i & (PageSize - 1)];
}

std::string_view RecordStore::Full(std::size_t i) const {
    const std::uint64_t e = Entry(i);
    const std::uint64_t offset = e >> 16;
    const char* block = FBlocks[offset >> BlockShift].get();
    return {block + (offset & (BlockSize - 1)), static_cast<std::size_t>(e & 0xFFFF)};
}

std::string_view RecordStore::Short(std::size_t i) const {
    return ShortLineOf(Full(i));
}

void RecordStore::ToggleViewExtra() {
    FFullVisible = !FFullVisible;
    if (FCount > 0) FModified = true;
}

void RecordStore::Clear() {
    FBlocks.clear();
    FBlocks.shrink_to_fit();
    FPages.clear();
    FPages.shrink_to_fit();
    FCount = 0;
    FUsedInLastBlock = BlockSize;
    FModified = false;
}

bool RecordStore::WriteVisible(const std::function<bool(const char*, std::size_t)>& sink) const {
    constexpr std::size_t ChunkSize = 64 * 1024;
    std::vector<char> chunk;
    chunk.reserve(ChunkSize + MaxLineLength + 2);
    for (std::size_t i = 0; i < FCount; ++i) {
        const std::string_view line = Visible(i);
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

std::size_t RecordStore::MemoryBytes() const {
    return FBlocks.size() * BlockSize + FPages.size() * PageSize * sizeof(std::uint64_t);
}
