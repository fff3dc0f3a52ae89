#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Every received record, stored once as its full line; its short line is a suffix of it.
// What the view shows and the other form are two views of this one store, chosen by
// showsFullLines(), so they always have the same lines in the same order.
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
    // Throws std::length_error for a line over MaxLineLength and std::bad_alloc when memory
    // runs out; the store is then unchanged. An empty line is a record too.
    void append(std::string_view fullLine);

    std::size_t count() const { return m_count; }
    std::string_view fullLine(std::size_t i) const;
    std::string_view shortLine(std::size_t i) const;
    // Line i as the view shows it: the full line when full lines are shown, else the short one.
    std::string_view visibleLine(std::size_t i) const {
        return m_fullVisible ? fullLine(i) : shortLine(i);
    }
    // Line i in the form the view does not show.
    std::string_view alternateLine(std::size_t i) const {
        return m_fullVisible ? shortLine(i) : fullLine(i);
    }

    bool showsFullLines() const { return m_fullVisible; }
    // Flips View Extra. With records present the visible list changes, which sets the
    // modified flag; with none only the check state changes.
    void toggleFullLines();

    bool isModified() const { return m_modified; }
    // A save wrote the visible list out.
    void markSaved() { m_modified = false; }

    // Empties both lists and frees their memory; clears the modified flag. View Extra stays.
    void clear();

    // Writes the visible lines, each followed by CR LF, through sink in pieces of up to
    // 64 KiB. Stops and returns false as soon as sink returns false.
    bool writeVisible(const std::function<bool(const char*, std::size_t)>& sink) const;

    // Bytes held by blocks and index (what the records cost).
    std::size_t memoryBytes() const;

  private:
    static constexpr int BlockShift = 20;
    static constexpr std::size_t BlockSize = std::size_t{1} << BlockShift;
    static constexpr int PageShift = 16;
    static constexpr std::size_t PageSize = std::size_t{1} << PageShift;

    std::uint64_t entry(std::size_t i) const;

    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<std::unique_ptr<std::uint64_t[]>> m_pages; // (offset << 16) | length
    std::size_t m_count = 0;
    std::size_t m_usedInLastBlock = BlockSize; // forces a block on the first append
    bool m_fullVisible = false;
    bool m_modified = false;
};
