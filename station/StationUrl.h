#pragma once

#include "wire/BrokerSettings.h"

#include <optional>
#include <string>
#include <string_view>

// A station on a broker: mqtt[s]://[user@]host[:port]/STATION.
struct StationUrl {
    MqttUrl broker;
    std::string station;
};

// The station that text names; nullopt with the reason in *error for a broker URL that is not
// valid (parseMqttUrl), no station after it, or a station that cannot be a topic level
// (validStation, wire/Topics.h).
std::optional<StationUrl> parseStationUrl(std::string_view text, std::string* error);
