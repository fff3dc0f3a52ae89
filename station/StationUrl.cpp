/*
 * Splits a station URL at the first '/' past the scheme: parseMqttUrl() judges what stands before
 * it, validStation() what follows, and a result comes back when both accept.
 */
#include "station/StationUrl.h"

#include "wire/Topics.h"

std::optional<StationUrl> parseStationUrl(std::string_view text, std::string* error) {
    const std::size_t scheme = text.find("://");
    const std::size_t slash = text.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    if (slash == std::string_view::npos) {
        if (error) *error = "no station after the broker (mqtt://host/STATION)";
        return std::nullopt;
    }
    StationUrl url;
    url.station = std::string(text.substr(slash + 1));
    const std::optional<MqttUrl> broker = parseMqttUrl(text.substr(0, slash), error);
    if (!broker) return std::nullopt;
    if (!validStation(url.station)) {
        if (error)
            *error = url.station.empty()
                         ? "no station after the broker (mqtt://host/STATION)"
                         : "a station may not hold '/', '+', '#' or control characters";
        return std::nullopt;
    }
    url.broker = *broker;
    return url;
}
