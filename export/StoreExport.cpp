#include "export/StoreExport.h"

#include "export/RecordExporter.h"
#include "store/RecordStore.h"

#include <algorithm>

StoreExport::StoreExport(const RecordStore& store, std::size_t first, std::size_t last,
                         RecordExporter& exporter)
    : m_store(store), m_exporter(exporter), m_last(std::min(last, store.count())) {
    m_first = m_next = std::min(first, m_last);
}

bool StoreExport::step(std::size_t count) {
    if (m_store.count() < m_last) return false;
    const std::size_t end = m_next + std::min(count, m_last - m_next);
    // A saved list of short lines knows no full line, so no stamp: the store hands its short
    // line for both.
    const bool fullKnown =
        !(m_store.isOpenedFile() && m_store.form() == RecordFileForm::SavedShort);
    for (; m_next < end; ++m_next)
        if (!m_exporter.add(m_store.arrivalTime(m_next),
                            fullKnown ? m_store.fullLine(m_next) : std::string_view(),
                            m_store.shortLine(m_next)))
            return false;
    return true;
}
