#pragma once

#include "filter/RecordSource.h"
#include "store/RecordStore.h"

// A window's record store as a RecordSource. Header-only, so that the filter's library does not
// depend on the store: whoever holds both (the window) puts them together.
class StoreRecordSource final : public RecordSource {
  public:
    // The store must outlive the source.
    explicit StoreRecordSource(const RecordStore& store) : m_store(store) {}

    std::size_t count() const override { return m_store.count(); }
    std::string_view fullLine(std::size_t i) const override { return m_store.fullLine(i); }
    std::int64_t arrivalTime(std::size_t i) const override { return m_store.arrivalTime(i); }
    // A saved list of short lines has no stamp to cut: the store knows each short line.
    std::string_view shortLine(std::size_t i) const override { return m_store.shortLine(i); }

  private:
    const RecordStore& m_store;
};
