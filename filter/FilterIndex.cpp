/*
 * Keeps the numbers of matching records in ascending order in m_rows, with m_lookedAt marking how
 * far the source has been searched. step() extends both, and the lookups search m_rows. With a
 * filter that shows everything, rows and records are the same and the answers come from the
 * source's count instead.
 */
#include "filter/FilterIndex.h"

#include "filter/RecordSource.h"

#include <algorithm>

FilterIndex::FilterIndex(const RecordSource& source) : m_source(source) {}

void FilterIndex::setFilter(RecordFilter filter) {
    m_filter = std::move(filter);
    restart();
}

void FilterIndex::restart() {
    m_rows.clear();
    m_lookedAt = 0;
}

bool FilterIndex::step(const std::function<bool()>& stop) {
    const std::size_t count = m_source.count();
    // Fewer records mean the source was replaced, so the noted rows would point at wrong or absent
    // records.
    if (count < m_lookedAt) restart();
    if (showsAll()) {
        m_lookedAt = count;
        return true;
    }
    const bool timed = m_filter.usesTime();
    while (m_lookedAt < count) {
        const std::size_t end = std::min(count, m_lookedAt + BlockRecords);
        for (std::size_t i = m_lookedAt; i < end; ++i) {
            if (m_filter.matches(m_source.fullLine(i), timed ? m_source.arrivalTime(i) : 0))
                m_rows.push_back(i);
            // Moved on only after the row is noted: if push_back throws, the next step looks at
            // this record again rather than losing it.
            m_lookedAt = i + 1;
        }
        if (m_lookedAt < count && stop()) break;
    }
    return m_lookedAt == count;
}

bool FilterIndex::caughtUp() const {
    return showsAll() || m_lookedAt >= m_source.count();
}

std::size_t FilterIndex::lookedAt() const {
    return showsAll() ? m_source.count() : m_lookedAt;
}

std::size_t FilterIndex::rowCount() const {
    return showsAll() ? m_source.count() : m_rows.size();
}

std::size_t FilterIndex::recordAt(std::size_t row) const {
    return showsAll() ? row : m_rows[row];
}

std::optional<std::size_t> FilterIndex::rowOf(std::size_t record) const {
    if (record >= lookedAt()) return std::nullopt;
    if (showsAll()) return record;
    const std::size_t row = m_rows.lowerBound(record);
    if (row < m_rows.size() && m_rows[row] == record) return row;
    return std::nullopt;
}

std::optional<std::size_t> FilterIndex::rowAtOrAfter(std::size_t record) const {
    if (showsAll())
        return record < m_source.count() ? std::optional<std::size_t>(record) : std::nullopt;
    // Rows ascend, so a row found here is final even while later records are still to be looked
    // at.
    const std::size_t row = m_rows.lowerBound(record);
    if (row < m_rows.size()) return row;
    return std::nullopt;
}

std::optional<std::size_t> FilterIndex::rowAtOrBefore(std::size_t record) const {
    const std::size_t looked = lookedAt();
    if (record >= looked && !caughtUp()) return std::nullopt;
    // Clamping to the last record looked at also keeps last + 1 from overflowing.
    const std::size_t last = std::min(record, looked == 0 ? 0 : looked - 1);
    if (showsAll()) return looked == 0 ? std::nullopt : std::optional<std::size_t>(last);
    // With records 2, 5 and 9 shown and 7 asked for, the first row at 8 or later is row 2, so the
    // answer is row 1, record 5.
    const std::size_t after = m_rows.lowerBound(last + 1);
    if (after == 0) return std::nullopt;
    return after - 1;
}
