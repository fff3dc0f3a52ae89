/*
 * Keeps levels of min/max blocks over a growing record source and answers range queries from them.
 * catchUp adds new records to the lowest level, then folds the touched blocks upward. cover splits
 * a range into large aligned blocks and single records, and both minMax and extremeRecord work on
 * those pieces. Single records are read again from the source, so a summarised line must not
 * change until clear() is called. Queries see nothing past m_count, so new records appear only
 * after the next catchUp.
 */
#include "plot/ValueSummary.h"

#include "filter/RecordSource.h"

#include <algorithm>

ValueSummary::ValueSummary(const RecordSource& source) : m_store(source) {}

// Gives 32 records at level 0, 256 at level 1 and 2048 at level 2.
std::size_t ValueSummary::blockSize(std::size_t level) {
    std::size_t size = BlockRecords;
    for (std::size_t l = 0; l < level; ++l)
        size *= Fan;
    return size;
}

LineValues ValueSummary::valuesOf(std::size_t i) const {
    return readLineValues(m_store.shortLine(i));
}

void ValueSummary::clear() {
    m_levels.clear();
    m_levels.shrink_to_fit();
    m_count = 0;
}

void ValueSummary::catchUp() {
    // Level 0 first, record by record; the levels above once for the blocks touched, so a
    // record costs one block's update, not one per level. A throw (bad_alloc) leaves m_count
    // as it was, and the next call adds the same records again: min and max do not mind.
    const std::size_t end = m_store.count();
    // A source that now holds fewer records changes nothing here; clear() has to come first when
    // records were replaced.
    if (m_count >= end) return;
    if (m_levels.empty()) m_levels.emplace_back();
    Level& base = m_levels[0];
    for (std::size_t i = m_count; i < end; ++i) {
        const std::size_t b = i / BlockRecords;
        if (b == base.size()) base.grow();
        const LineValues values = valuesOf(i);
        for (int v = 0; v < ValueCount; ++v)
            base[b].ranges[v].add(values[static_cast<std::size_t>(v)]);
    }
    // The blocks touched at level 0, then narrowed by Fan per level. Going from 100 to 300 records
    // touches blocks 3 to 9, which fold into blocks 0 and 1 above. Adding a block that was folded
    // before is harmless, since its range only widens.
    std::size_t lo = m_count / BlockRecords, hi = (end - 1) / BlockRecords;
    for (std::size_t level = 1; m_levels[level - 1].size() > 1; ++level) {
        if (level == m_levels.size()) {
            m_levels.emplace_back(); // built from the whole level below
            lo = 0;
        }
        const Level& below = m_levels[level - 1];
        Level& blocks = m_levels[level];
        for (std::size_t b = lo; b <= hi; ++b) {
            while (b / Fan >= blocks.size())
                blocks.grow();
            for (int v = 0; v < ValueCount; ++v)
                blocks[b / Fan].ranges[v].add(below[b].ranges[v]);
        }
        lo /= Fan;
        hi /= Fan;
    }
    m_count = end;
}

template <class Piece>
void ValueSummary::cover(std::size_t from, std::size_t to, Piece&& piece) const {
    // Tries the largest block first at each position. For records 30 to 100 of 1000 it yields
    // records 30 and 31, the blocks at 32 and 64, then records 96 to 99 singly, because the block
    // at 96 runs to 128.
    std::size_t i = from;
    while (i < to) {
        bool done = false;
        for (std::size_t level = m_levels.size(); level-- > 0;) {
            const std::size_t size = blockSize(level);
            if (i % size != 0) continue;
            // With 100 records in all, the block at 96 ends at 100, so a range up to the newest
            // record can still use it.
            const std::size_t end = std::min(i + size, m_count); // the last block: so far
            if (end > to) continue;
            piece(level, i / size);
            i = end;
            done = true;
            break;
        }
        if (!done) piece(npos, i++);
    }
}

LineRanges ValueSummary::minMax(std::size_t from, std::size_t to) const {
    LineRanges ranges;
    // cover relies on to being at most m_count. An empty or reversed range runs no piece and
    // returns empty ranges.
    to = std::min(to, m_count);
    cover(from, to, [&](std::size_t level, std::size_t index) {
        if (level == npos) {
            const LineValues values = valuesOf(index);
            for (int v = 0; v < ValueCount; ++v)
                ranges[static_cast<std::size_t>(v)].add(values[static_cast<std::size_t>(v)]);
        } else {
            for (int v = 0; v < ValueCount; ++v)
                ranges[static_cast<std::size_t>(v)].add(m_levels[level][index].ranges[v]);
        }
    });
    return ranges;
}

std::size_t ValueSummary::extremeRecord(int value, std::size_t from, std::size_t to,
                                        bool largest) const {
    to = std::min(to, m_count);
    const auto better = [largest](float a, float b) { return largest ? a > b : a < b; };
    float best = std::numeric_limits<float>::quiet_NaN();
    std::size_t bestLevel = npos, bestIndex = npos;
    const auto consider = [&](float candidate, std::size_t level, std::size_t index) {
        if (isGap(candidate)) return;
        // Pieces arrive in record order and the comparison is strict, so the earliest of equal
        // extremes wins. The npos test admits the first candidate, as comparing with the initial
        // NaN is false.
        if (bestIndex == npos || better(candidate, best)) {
            best = candidate;
            bestLevel = level;
            bestIndex = index;
        }
    };
    // An all-gap block yields NaN, which consider skips and which equals no extreme on the way
    // down.
    const auto extremeOf = [&](const Block& b) {
        const ValueRange& r = b.ranges[value];
        return r.empty() ? std::numeric_limits<float>::quiet_NaN() : largest ? r.max : r.min;
    };
    cover(from, to, [&](std::size_t level, std::size_t index) {
        if (level == npos)
            consider(valuesOf(index)[static_cast<std::size_t>(value)], npos, index);
        else
            consider(extremeOf(m_levels[level][index]), level, index);
    });
    // Down from the winning block to the record: the first sub-block holding the extreme.
    while (bestIndex != npos && bestLevel != npos) {
        const std::size_t firstRecord = bestIndex * blockSize(bestLevel);
        const std::size_t endRecord = std::min(firstRecord + blockSize(bestLevel), m_count);
        if (bestLevel == 0) {
            // Exact float comparison works because the block holds the very value that this same
            // reading of the line produced.
            for (std::size_t i = firstRecord; i < endRecord; ++i)
                if (valuesOf(i)[static_cast<std::size_t>(value)] == best) return i;
            return npos; // the line no longer says what the block was told: cannot happen
        }
        const std::size_t below = bestLevel - 1;
        const std::size_t firstSub = bestIndex * Fan;
        // Rounds up so that a partly filled last sub-block is searched, but none past it. With 300
        // records, block 1 of level 1 covers 256 to 300, so its sub-blocks are 8 and 9 rather than
        // 8 to 15.
        const std::size_t endSub =
            std::min(firstSub + Fan, (endRecord + blockSize(below) - 1) / blockSize(below));
        std::size_t found = npos;
        for (std::size_t s = firstSub; s < endSub && found == npos; ++s)
            if (extremeOf(m_levels[below][s]) == best) found = s;
        bestLevel = below;
        bestIndex = found;
    }
    return bestIndex;
}

// Only levels that exist count: 300 records allow 256 once level 1 is built, otherwise 32.
std::size_t ValueSummary::alignmentAtMost(std::size_t records) const {
    std::size_t size = 1;
    for (std::size_t level = 0; level < m_levels.size() && blockSize(level) <= records; ++level)
        size = blockSize(level);
    return size;
}

void ValueSummary::Level::grow() {
    // Capacity is requested as 8, 16 and so on up to ChunkBlocks, after which a new chunk starts
    // and the full ones stay put. m_size rises last, so a failed allocation leaves it matching the
    // blocks present.
    if (m_chunks.empty() || m_chunks.back().size() == ChunkBlocks) m_chunks.emplace_back();
    std::vector<Block>& last = m_chunks.back();
    if (last.size() == last.capacity())
        last.reserve(std::min(std::max<std::size_t>(2 * last.capacity(), 8), ChunkBlocks));
    last.emplace_back();
    ++m_size;
}

std::size_t ValueSummary::Level::memoryBytes() const {
    // Counts capacity rather than size, since reserved room is held too.
    std::size_t bytes = m_chunks.capacity() * sizeof(std::vector<Block>);
    for (const auto& chunk : m_chunks)
        bytes += chunk.capacity() * sizeof(Block);
    return bytes;
}

std::size_t ValueSummary::memoryBytes() const {
    // The Level objects are counted here, and each one adds only what its chunks hold.
    std::size_t bytes = m_levels.capacity() * sizeof(Level);
    for (const Level& level : m_levels)
        bytes += level.memoryBytes();
    return bytes;
}
