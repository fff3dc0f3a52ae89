// Any payload on a records topic through the record decoder.
//
// Checks: a record taken holds a seq and a time within the protocol's bounds and a line of at
// most MaxRecordLineBytes; written again by the station's encoder it decodes to the same record;
// a time found by the scan lies within the bounds too.

#include "wire/RecordMessage.h"

#include "FuzzCheck.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int64_t> scanned = scanRecordTime(payload);
    const std::optional<StationRecord> r = decodeRecord(payload);
    if (!r) return 0;
    check(r->seq >= 1 && r->seq <= MaxSeq);
    check(r->utcMs >= MinWireTimeMs && r->utcMs < MaxWireTimeMs);
    check(r->line.size() <= MaxRecordLineBytes);
    if (scanned) check(*scanned >= MinWireTimeMs && *scanned < MaxWireTimeMs);
    const std::optional<StationRecord> again =
        decodeRecord(recordPayload(r->seq, r->utcMs, r->line));
    check(again && again->seq == r->seq && again->utcMs == r->utcMs && again->line == r->line);
    return 0;
}
