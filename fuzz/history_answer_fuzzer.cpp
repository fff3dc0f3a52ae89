// Any payload on a viewer's reply topic through the answer decoder.
//
// Checks: an answer taken has a header within the protocol's bounds (count at most a page,
// next = from + count) and exactly count records numbered from, from+1, ...; an error answer
// holds nothing else.

#include "wire/HistoryAnswer.h"
#include "wire/WireLimits.h"

#include "FuzzCheck.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    std::string why;
    const std::optional<HistoryPage> p = parseHistoryPage(payload, &why);
    if (!p) {
        check(!why.empty());
        return 0;
    }
    if (!p->error.empty()) {
        check(p->error.size() <= MaxHistoryErrorBytes && p->records.empty() && p->count == 0);
        return 0;
    }
    check(p->from >= 1 && p->count <= MaxHistoryPage && p->next == p->from + p->count);
    check(p->next <= MaxSeq + 1 && p->newest <= MaxSeq);
    check(!p->hasGone ||
          (p->goneFirst >= 1 && p->goneFirst <= p->goneLast && p->goneLast <= MaxSeq));
    check(p->records.size() == p->count);
    for (std::size_t i = 0; i < p->records.size(); ++i)
        check(p->records[i].seq == p->from + i);
    return 0;
}
