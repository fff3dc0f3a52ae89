#pragma once

#include "filter/FilterIndex.h"
#include "filter/RecordSource.h"

// The records a filter's index shows, as a source of their own: record r of it is row r of the
// index, so whoever reads a source (the plot) reads only what the filter shows. Header-only,
// beside FilterIndex.
class ShownRecordSource final : public RecordSource {
  public:
    // source and index must outlive this.
    ShownRecordSource(const RecordSource& source, const FilterIndex& index)
        : m_source(source), m_index(index) {}

    std::size_t count() const override { return m_index.rowCount(); }
    std::string_view fullLine(std::size_t row) const override {
        return m_source.fullLine(m_index.recordAt(row));
    }
    std::int64_t arrivalTime(std::size_t row) const override {
        return m_source.arrivalTime(m_index.recordAt(row));
    }
    std::string_view shortLine(std::size_t row) const override {
        return m_source.shortLine(m_index.recordAt(row));
    }

  private:
    const RecordSource& m_source;
    const FilterIndex& m_index;
};
