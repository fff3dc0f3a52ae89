#pragma once

#include <cstddef>

class RecordExporter;
class RecordStore;

// Hands the records [first, last) of a store to an exporter in steps, so that a caller on the
// store's thread can let its event loop run between them (the window's export). The store may
// grow meanwhile; the records exported are those of [first, last) at each step.
class StoreExport {
  public:
    // last is clamped to the store's count now.
    StoreExport(const RecordStore& store, std::size_t first, std::size_t last,
                RecordExporter& exporter);

    // Hands on up to `count` more records. Returns false when the exporter's sink failed, or
    // when the store no longer holds the records still to come (it was cleared).
    bool step(std::size_t count);
    bool done() const { return m_next == m_last; }
    // Records handed on so far, of total().
    std::size_t position() const { return m_next - m_first; }
    std::size_t total() const { return m_last - m_first; }

  private:
    const RecordStore& m_store;
    RecordExporter& m_exporter;
    std::size_t m_first;
    std::size_t m_next;
    std::size_t m_last;
};
