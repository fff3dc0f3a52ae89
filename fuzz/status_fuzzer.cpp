// Any payload on a status topic through the status decoder: what it takes, the encoder writes
// back byte for byte.

#include "wire/StatusMessage.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    const std::optional<StationStatus> s = decodeStatus(payload);
    if (s && statusPayload(*s) != payload) std::abort();
    return 0;
}
