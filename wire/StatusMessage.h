#pragma once

// A station's status, retained on nivrec/<station>/status: "online" once connected, "stale"
// while its line's no-data alarm is up, "offline" as its last will and when it stops cleanly. An
// empty retained payload clears the topic: the station is gone from the broker.

#include <optional>
#include <string>
#include <string_view>

enum class StationStatus { Online, Stale, Offline, Cleared };

// The payload: "online", "stale", "offline", or "" for Cleared.
std::string_view statusPayload(StationStatus status);

// The status a payload says; nullopt with a reason in *why (when given) for any other text.
std::optional<StationStatus> decodeStatus(std::string_view payload, std::string* why = nullptr);
