/*
 * Turns a status into its payload text and back, with one table for both directions.
 */
#include "wire/StatusMessage.h"

std::string_view statusPayload(StationStatus status) {
    switch (status) {
    case StationStatus::Online:
        return "online";
    case StationStatus::Stale:
        return "stale";
    case StationStatus::Offline:
        return "offline";
    case StationStatus::Cleared:
        // Falls out to the empty text below.
        break;
    }
    return {};
}

std::optional<StationStatus> decodeStatus(std::string_view payload, std::string* why) {
    // Comparing with statusPayload() keeps both directions in step; an empty payload matches
    // Cleared.
    for (const StationStatus s : {StationStatus::Online, StationStatus::Stale,
                                  StationStatus::Offline, StationStatus::Cleared})
        if (payload == statusPayload(s)) return s;
    if (why) *why = "a status is online, stale or offline";
    return std::nullopt;
}
