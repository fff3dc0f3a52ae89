// Any payload on a history topic through the request decoder, as a station reads it.
//
// Checks: a request taken names seqs, a time and a page size within the protocol's bounds, and
// the viewer's encoder writes one that decodes to the same request.

#include "wire/HistoryRequest.h"
#include "wire/WireLimits.h"

#include "FuzzCheck.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<HistoryRequest> r = parseHistoryRequest(payload, &error);
    if (!r) {
        check(!error.empty());
        return 0;
    }
    check(size <= MaxHistoryRequestBytes);
    check(r->from >= 0 && static_cast<std::uint64_t>(r->from) <= MaxSeq);
    check(!r->to || (*r->to >= 0 && static_cast<std::uint64_t>(*r->to) <= MaxSeq));
    check(r->max >= 0 && r->max <= MaxHistoryPage);
    check(r->start != HistoryRequest::Start::Since ||
          (r->sinceMs >= MinWireTimeMs && r->sinceMs < MaxWireTimeMs));
    const std::optional<HistoryRequest> again =
        parseHistoryRequest(encodeHistoryRequest(*r), &error);
    check(again && *again == *r);
    return 0;
}
