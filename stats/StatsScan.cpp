/*
 * Walks a range of positions, either records or rows of a filter index, and feeds each record's
 * line and time to a RecordStats. m_next is kept between steps, so a step resumes where the
 * previous one ended.
 */
#include "stats/StatsScan.h"

#include "filter/FilterIndex.h"
#include "filter/RecordSource.h"

#include <algorithm>

StatsScan::StatsScan(const RecordSource& source, std::size_t first, std::size_t end)
    : m_source(source), m_first(first), m_end(std::max(first, end)), m_next(first) {}

StatsScan::StatsScan(const RecordSource& source, const FilterIndex& index, std::size_t firstRow,
                     std::size_t endRow)
    : m_source(source), m_index(&index), m_first(firstRow), m_end(std::max(firstRow, endRow)),
      m_next(firstRow) {}

void StatsScan::restart() {
    m_next = m_first;
    m_stats = RecordStats();
}

void StatsScan::extendTo(std::size_t end) {
    if (end > m_end) m_end = end;
}

std::size_t StatsScan::reach() const {
    return std::min(m_end, m_index ? m_index->rowCount() : m_source.count());
}

bool StatsScan::caughtUp() const {
    return m_next >= reach();
}

bool StatsScan::step(const std::function<bool()>& stop) {
    // Read once: what arrives during this step waits for the next.
    const std::size_t end = reach();
    while (m_next < end) {
        const std::size_t blockEnd = std::min(end, m_next + BlockRecords);
        for (; m_next < blockEnd; ++m_next) {
            const std::size_t record = m_index ? m_index->recordAt(m_next) : m_next;
            m_stats.add(m_source.fullLine(record), m_source.arrivalTime(record));
        }
        // With 2500 records to take, stop is asked after 1024 and 2048 but not at the end; a step
        // thus gets at least one block done even if stop always says yes.
        if (m_next < end && stop()) break;
    }
    return caughtUp();
}
