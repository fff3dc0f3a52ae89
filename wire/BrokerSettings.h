#pragma once

// How a client reaches a broker: the one value the publisher, the history server and the
// viewer's clients take, whatever front end filled it.

#include "wire/MqttUrl.h"

#include <QString>

#include <optional>
#include <string>

struct BrokerSettings {
    MqttUrl url;
    std::string password; // empty: none. Never logged or shown.
    QString caFile;       // mqtts: empty for the system's authorities
};

// The settings a form or a command line holds: the URL text, a CA file and the password. nullopt
// with the reason in *error for a URL that is not valid (parseMqttUrl).
std::optional<BrokerSettings> brokerSettings(const QString& url, const QString& caFile,
                                             const QString& password, std::string* error);

// The broker password: the first line of file (its line end dropped), or, without a file,
// NIVREC_MQTT_PASSWORD (empty when unset). nullopt with the reason in *error for a file that
// cannot be read. Never from a command line, where the process list would show it.
std::optional<std::string> readBrokerPassword(const QString& file, QString* error);
