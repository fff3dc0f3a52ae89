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
// Each record also keeps its arrival time (ArrivalTime.h), which the view may show before
// the line: "2026-12-16 09:30:00.123, ". A shown line is what the view, Copy and Save see.
//
// Memory: the line bytes in 1 MiB blocks plus 16 bytes of index and time per record;
// nothing is copied when the store grows, and a line never spans two blocks.
class RecordStore {
  public:
    static constexpr std::size_t MaxLineLength = 0xFFFF;

    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Appends one record given as its full line and its arrival time (0: not known);
    // control bytes become ControlSubstitute so the record stays one line. Sets the
    // modified flag.
    // Throws std::length_error for a line over MaxLineLength and std::bad_alloc when memory
    // runs out; the store is then unchanged. An empty line is a record too.
    void append(std::string_view fullLine, std::int64_t arrivalMs = 0);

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

    std::int64_t arrivalTime(std::size_t i) const;

    // Whether shown lines begin with the arrival time. Changing it changes what is shown,
    // which sets the modified flag when there are records.
    bool showsArrivalTimes() const { return m_timesShown; }
    void setArrivalTimesShown(bool shown);
    // Appends line i as shown: its arrival time when shown, then visibleLine(i).
    void appendShownLine(std::size_t i, std::string& out) const;
    // The length of the prefix appendShownLine puts before visibleLine(i).
    std::size_t shownPrefixLength() const { return m_timesShown ? TimePrefixLength : 0; }

    bool showsFullLines() const { return m_fullVisible; }
    // Flips View Extra. With records present the visible list changes, which sets the
    // modified flag; with none only the check state changes.
    void toggleFullLines();

    bool isModified() const { return m_modified; }
    // A save wrote the visible list out.
    void markSaved() { m_modified = false; }

    // Empties both lists and frees their memory; clears the modified flag. View Extra stays.
    void clear();

    // Writes the shown lines, each followed by CR LF, through sink in pieces of up to
    // 64 KiB. Stops and returns false as soon as sink returns false.
    bool writeVisible(const std::function<bool(const char*, std::size_t)>& sink) const;

    // Bytes held by blocks, index and times (what the records cost).
    std::size_t memoryBytes() const;

  private:
    static constexpr int BlockShift = 20;
    static constexpr std::size_t BlockSize = std::size_t{1} << BlockShift;
    static constexpr int PageShift = 16;
    static constexpr std::size_t PageSize = std::size_t{1} << PageShift;

    static constexpr std::size_t TimePrefixLength = 25; // "2026-12-16 09:30:00.123, "

    struct Page {
        std::uint64_t entries[PageSize]; // (offset << 16) | length
        std::int64_t times[PageSize];
    };

    std::uint64_t entry(std::size_t i) const;

    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<std::unique_ptr<Page>> m_pages;
    std::size_t m_count = 0;
    std::size_t m_usedInLastBlock = BlockSize; // forces a block on the first append
    bool m_fullVisible = false;
    bool m_timesShown = false;
    bool m_modified = false;
};
