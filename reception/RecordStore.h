#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Every received record, stored once as its full line; its short line is a suffix of it.
// The visible record list and the alternate list are the two forms of this one store,
// chosen by View Extra, so they always have the same lines in the same order.
//
// Memory: the line bytes in 1 MiB blocks plus 8 bytes of index per record; nothing is
// copied when the store grows, and a line never spans two blocks.
class RecordStore {
  public:
    static constexpr std::size_t MaxLineLength = 0xFFFF;

    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Appends one record given as its full line; control bytes become ControlSubstitute
    // so the record stays one line. Sets the modified flag.
    // Throws std::length_error for a line over MaxLineLength; the store is then unchanged.
    void Append(std::string_view fullLine);

    std::size_t Count() const { return FCount; }
    std::string_view Full(std::size_t i) const;
    std::string_view Short(std::size_t i) const;
    // The visible list's line i: the full line when View Extra is checked, else the short one.
    std::string_view Visible(std::size_t i) const { return FFullVisible ? Full(i) : Short(i); }
    // FAltLines' line i: always the other form.
    std::string_view Alternate(std::size_t i) const { return FFullVisible ? Short(i) : Full(i); }

    bool ViewExtra() const { return FFullVisible; }
    // Flips View Extra. With records present the visible list changes, which sets the
    // modified flag; with none only the check state changes.
    void ToggleViewExtra();

    bool Modified() const { return FModified; }
    // A save wrote the visible list out.
    void MarkSaved() { FModified = false; }

    // Empties both lists and frees their memory; clears the modified flag. View Extra stays.
    void Clear();

    // Writes the visible lines, each followed by CR LF, through sink in pieces of up to
    // 64 KiB. Stops and returns false as soon as sink returns false.
    bool WriteVisible(const std::function<bool(const char*, std::size_t)>& sink) const;

    // Bytes held by blocks and index (what the records cost).
    std::size_t MemoryBytes() const;

  private:
    static constexpr int BlockShift = 20;
    static constexpr std::size_t BlockSize = std::size_t{1} << BlockShift;
    static constexpr int PageShift = 16;
    static constexpr std::size_t PageSize = std::size_t{1} << PageShift;

    std::uint64_t Entry(std::size_t i) const;

    std::vector<std::unique_ptr<char[]>> FBlocks;
    std::vector<std::unique_ptr<std::uint64_t[]>> FPages; // (offset << 16) | length
    std::size_t FCount = 0;
    std::size_t FUsedInLastBlock = BlockSize; // forces a block on the first append
    bool FFullVisible = false;
    bool FModified = false;
};
