#pragma once

#include "publish/MqttUrl.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

// How a viewer reaches a broker: as Communication > Publish and nivrec-record --publish do.
struct BrokerSettings {
    MqttUrl url;
    std::string password; // empty: none. Never logged or shown.
    QString caFile;       // mqtts: empty for the system's authorities
};

// The settings a form holds: the URL text, a CA file and the password. nullopt with the reason in
// *error for a URL that is not valid.
std::optional<BrokerSettings> brokerSettings(const QString& url, const QString& caFile,
                                             const QString& password, std::string* error);

// A station on a broker: mqtt[s]://[user@]host[:port]/STATION.
struct StationUrl {
    MqttUrl broker;
    std::string station;
};

// The station that text names; nullopt with the reason in *error for a broker URL that is not
// valid (parseMqttUrl), no station after it, or a station that cannot be a topic level.
std::optional<StationUrl> parseStationUrl(std::string_view text, std::string* error);

// The password from the first line of file, else from NIVREC_MQTT_PASSWORD (empty when neither
// gives one); nullopt with the reason in *error for a file that cannot be read.
std::optional<std::string> brokerPassword(const QString& file, QString* error);
