/*
 * Stores increasing record numbers as 32-bit distances from their page's first record and looks
 * them up by binary search. push_back() fills the last page or opens a new one, and lowerBound()
 * depends on the numbers being appended in increasing order.
 */
#include "filter/RowList.h"

#include <algorithm>
#include <limits>

void RowList::clear() {
    m_pages.clear();
    m_pages.shrink_to_fit();
    m_size = 0;
}

void RowList::push_back(std::size_t record) {
    if (m_pages.empty() || m_pages.back().used == PageRows ||
        record - m_pages.back().base > std::numeric_limits<std::uint32_t>::max()) {
        // The page is complete before it joins the list, so a failed allocation leaves the list as
        // it was.
        Page page;
        page.base = record;
        page.firstRow = m_size;
        page.offsets.reset(new std::uint32_t[PageRows]);
        m_pages.push_back(std::move(page));
    }
    Page& page = m_pages.back();
    page.offsets[page.used++] = static_cast<std::uint32_t>(record - page.base);
    ++m_size;
}

std::size_t RowList::operator[](std::size_t row) const {
    // Finds the first page that starts after row; the one before it holds row. With full pages,
    // row 5000 is in the second page at 5000 - 4096 = 904.
    const auto after =
        std::upper_bound(m_pages.begin(), m_pages.end(), row,
                         [](std::size_t r, const Page& p) { return r < p.firstRow; });
    const Page& page = *(after - 1);
    return page.base + page.offsets[row - page.firstRow];
}

std::size_t RowList::lowerBound(std::size_t record) const {
    const auto page = std::partition_point(m_pages.begin(), m_pages.end(),
                                           [record](const Page& p) { return p.last() < record; });
    if (page == m_pages.end()) return m_size;
    // record may fall in the gap before this page, where the subtraction below would wrap. Past
    // this check it is at most last(), so the distance fits 32 bits.
    if (record <= page->base) return page->firstRow;
    const auto offset = static_cast<std::uint32_t>(record - page->base);
    const std::uint32_t* begin = page->offsets.get();
    return page->firstRow +
           static_cast<std::size_t>(std::lower_bound(begin, begin + page->used, offset) - begin);
}

std::size_t RowList::memoryBytes() const {
    return m_pages.capacity() * sizeof(Page) + m_pages.size() * PageRows * sizeof(std::uint32_t);
}
