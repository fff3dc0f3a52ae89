#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Record numbers in increasing order, at 4 bytes each: kept in pages of PageRows numbers, each
// number as its distance from its page's first. A page starts when the last is full, or when a
// number lies more than 2^32 - 1 records past its page's first; so memory is 4 bytes a number
// plus at most one page not yet filled, and no number is too large.
class RowList {
  public:
    static constexpr std::size_t PageRows = 4096;

    void clear();
    // Appends record, which must be above the last one appended. Throws std::bad_alloc when
    // memory runs out; the list is then unchanged.
    void push_back(std::size_t record);

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The record in row, row < size().
    std::size_t operator[](std::size_t row) const;
    // The first row whose record is record or later; size() when there is none.
    std::size_t lowerBound(std::size_t record) const;

    std::size_t memoryBytes() const;

  private:
    struct Page {
        std::size_t base = 0;     // its first record
        std::size_t firstRow = 0; // the row of its first record
        std::uint32_t used = 0;
        std::unique_ptr<std::uint32_t[]> offsets; // record - base, PageRows of them
        std::size_t last() const { return base + offsets[used - 1]; }
    };
    std::vector<Page> m_pages;
    std::size_t m_size = 0;
};
