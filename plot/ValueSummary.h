#pragma once

#include "plot/LineValues.h"

#include <cstddef>
#include <limits>
#include <vector>

class RecordSource;

// The smallest and largest of one value over some records; empty when every one is a gap.
struct ValueRange {
    float min = std::numeric_limits<float>::infinity();
    float max = -std::numeric_limits<float>::infinity();

    bool empty() const { return !(min <= max); }
    // A gap (NaN) changes nothing: every comparison with it is false.
    void add(float v) {
        if (v < min) min = v;
        if (v > max) max = v;
    }
    void add(const ValueRange& r) {
        if (r.min < min) min = r.min;
        if (r.max > max) max = r.max;
    }
};
using LineRanges = std::array<ValueRange, ValueCount>;

// A min/max summary of the three values of every record of a RecordSource (a window's store,
// or what its filter shows), which grows with the source, so that the min and max over any run of
// records costs a few dozen lookups instead of a pass over the records: no spike is ever lost to
// decimation.
//
// Level 0 holds one block per BlockRecords records; each level above holds one block per
// Fan blocks of the level below, up to a level of one block. The last block of each level
// covers the records so far. Memory: 24 bytes per BlockRecords records plus the levels above
// (1/Fan of that and less), held in chunks so that growing never holds much more than that:
// under 0.9 bytes per record from a million records on. Values themselves are never copied:
// the few a query needs beyond whole blocks are read back from the source's lines.
class ValueSummary {
  public:
    static constexpr std::size_t BlockRecords = 32;
    static constexpr std::size_t Fan = 8;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // The source must outlive the summary.
    explicit ValueSummary(const RecordSource& source);

    const RecordSource& source() const { return m_store; }

    // Summarises the records the source gained since the last call. Throws std::bad_alloc
    // when memory runs out; the records summarised before stay valid.
    void catchUp();
    // Forgets every record: the source's records were replaced. catchUp() takes whatever it holds
    // now.
    void clear();
    // Records summarised.
    std::size_t count() const { return m_count; }

    // Min and max of each value over records [from, to), clipped to count().
    LineRanges minMax(std::size_t from, std::size_t to) const;
    // The first record in [from, to) that holds the smallest (largest: the largest) of value
    // `value` there; npos when every one is a gap.
    std::size_t extremeRecord(int value, std::size_t from, std::size_t to, bool largest) const;

    // The largest block size, in records, of at most `records` (1 below BlockRecords): record
    // runs that start and end on multiples of it are answered from blocks alone.
    std::size_t alignmentAtMost(std::size_t records) const;

    // The values of record i, read from its line.
    LineValues valuesOf(std::size_t i) const;

    // Bytes held by the summary.
    std::size_t memoryBytes() const;

  private:
    struct Block {
        ValueRange ranges[ValueCount];
    };
    // A level's blocks in chunks of ChunkBlocks: a vector of them all would hold up to twice
    // what it uses and copy them all as it grows. Only the last chunk grows, up to
    // ChunkBlocks.
    class Level {
      public:
        static constexpr std::size_t ChunkBlocks = 1024;
        std::size_t size() const { return m_size; }
        Block& operator[](std::size_t i) { return m_chunks[i / ChunkBlocks][i % ChunkBlocks]; }
        const Block& operator[](std::size_t i) const {
            return m_chunks[i / ChunkBlocks][i % ChunkBlocks];
        }
        // Appends an empty block.
        void grow();
        std::size_t memoryBytes() const;

      private:
        std::vector<std::vector<Block>> m_chunks;
        std::size_t m_size = 0;
    };
    static std::size_t blockSize(std::size_t level);
    // Calls piece(level, index) for each block and record(i) for each record, that together
    // cover [from, to) exactly (to <= count()); level npos marks a record.
    template <class Piece> void cover(std::size_t from, std::size_t to, Piece&& piece) const;

    const RecordSource& m_store;
    std::vector<Level> m_levels;
    std::size_t m_count = 0;
};
