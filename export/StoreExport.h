#pragma once

#include <cstddef>

class RecordExporter;
class RecordList;

// Hands the records that rows [first, last) of a list show (all of a store's, or those a filter
// shows) to an exporter in steps, so that a caller on the store's thread can let its event loop
// run between them (the window's export). The store may grow meanwhile; the records exported
// are those of [first, last) at each step.
class StoreExport {
  public:
    // last is clamped to the list's count now.
    StoreExport(const RecordList& list, std::size_t first, std::size_t last,
                RecordExporter& exporter);

    // Hands on up to `count` more records. Returns false when the exporter's sink failed, or
    // when the list no longer holds the rows still to come (it was cleared).
    bool step(std::size_t count);
    bool done() const { return m_next == m_last; }
    // Records handed on so far, of total().
    std::size_t position() const { return m_next - m_first; }
    std::size_t total() const { return m_last - m_first; }

  private:
    const RecordList& m_list;
    RecordExporter& m_exporter;
    std::size_t m_first;
    std::size_t m_next;
    std::size_t m_last;
};
