#include "export/StoreExport.h"

#include "export/RecordExporter.h"
#include "store/RecordList.h"

#include <algorithm>

StoreExport::StoreExport(const RecordList& list, std::size_t first, std::size_t last,
                         RecordExporter& exporter)
    : m_list(list), m_exporter(exporter), m_last(std::min(last, list.count())) {
    m_first = m_next = std::min(first, m_last);
}

bool StoreExport::step(std::size_t count) {
    if (m_list.count() < m_last) return false;
    const RecordStore& store = m_list.store();
    const std::size_t end = m_next + std::min(count, m_last - m_next);
    // A saved list of short lines knows no full line, so no stamp: the store hands its short
    // line for both.
    const bool fullKnown = !(store.isOpenedFile() && store.form() == RecordFileForm::SavedShort);
    for (; m_next < end; ++m_next) {
        const std::size_t r = m_list.recordAt(m_next);
        if (!m_exporter.add(store.arrivalTime(r),
                            fullKnown ? store.fullLine(r) : std::string_view(), store.shortLine(r)))
            return false;
    }
    return true;
}
