#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where to publish: mqtt://[user@]host[:port] or mqtts://[user@]host[:port] (TLS). The host is
// a name, an IPv4 address or an IPv6 address in brackets. The port defaults to 1883, or 8883
// for mqtts. A password never comes in the URL, so that it stays out of the process list.
struct MqttUrl {
    bool tls = false;
    std::string user; // empty: no user name
    std::string host; // without brackets
    int port = 0;

    // Back to text, the user kept: "mqtts://ann@[::1]:8883".
    std::string toString() const;
};

// The URL that text names; nullopt with the reason in *error (one line, naming what is wrong)
// for anything else: another scheme, a password ("user:secret@"), an empty host, a port that
// is not a number from 1 to 65535, a path, query or fragment after the port.
std::optional<MqttUrl> parseMqttUrl(std::string_view text, std::string* error);
