/*
 * Turns broker URL text into an MqttUrl and back, by plain string work with no lookup or
 * connection. The parser narrows one view step by step: scheme, a closing slash, user, host, port,
 * so each step relies on the earlier ones having cut their part away. The first rule broken ends
 * it with a reason, and a partly filled result is never returned.
 */
#include "wire/MqttUrl.h"

#include <cctype>

namespace {

// Lets a check refuse in one return statement; a null error just drops the reason.
std::optional<MqttUrl> failWith(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return std::nullopt;
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    // The cast matters: isdigit() is undefined for a negative char, which a non-ASCII byte can be.
    for (const char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool validHostName(std::string_view s) {
    for (const char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
            return false;
    return !s.empty();
}

} // namespace

std::string MqttUrl::toString() const {
    std::string text = tls ? "mqtts://" : "mqtt://";
    if (!user.empty()) text += user + "@";
    // A colon in the host can only mean IPv6, so the brackets are put back; without them the
    // parser would cut "::1" at its first colon.
    text += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    text += ":" + std::to_string(port);
    return text;
}

std::optional<MqttUrl> parseMqttUrl(std::string_view text, std::string* error) {
    MqttUrl url;
    std::string_view rest;
    if (text.substr(0, 7) == "mqtt://") {
        rest = text.substr(7);
    } else if (text.substr(0, 8) == "mqtts://") {
        url.tls = true;
        rest = text.substr(8);
    } else {
        return failWith(error, "the URL must start with mqtt:// or mqtts://");
    }
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.find_first_of("/?#") != std::string_view::npos)
        return failWith(error, "the URL takes no path, query or fragment after the host");

    // The last '@' splits, so a user name may hold one itself: "a@b@host" gives user "a@b".
    const std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view user = rest.substr(0, at);
        if (user.find(':') != std::string_view::npos)
            return failWith(error, "the URL must not hold a password: give it in "
                                   "NIVREC_MQTT_PASSWORD or with --password-file");
        if (user.empty()) return failWith(error, "the user name before '@' is empty");
        url.user = std::string(user);
        rest = rest.substr(at + 1);
    }

    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        // "[::1]:8883" gives host "::1" and leaves ":8883" to be read as the port.
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return failWith(error, "the URL lacks a ']'");
        url.host = std::string(rest.substr(1, close - 1));
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return failWith(error, "unexpected text after ']'");
            port = after.substr(1);
            if (port.empty()) return failWith(error, "the port after ':' is empty");
        }
        if (url.host.empty() ||
            url.host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            return failWith(error, "'" + url.host + "' is not an IPv6 address");
    } else {
        const std::size_t colon = rest.find(':');
        url.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = rest.substr(colon + 1);
            if (port.empty()) return failWith(error, "the port after ':' is empty");
        }
        if (url.host.empty()) return failWith(error, "the URL names no host");
        if (!validHostName(url.host))
            return failWith(error, "'" + url.host + "' is not a host name or address");
    }

    // An empty port here means no colon was given, as a bare ':' was refused above.
    url.port = url.tls ? 8883 : 1883;
    if (!port.empty()) {
        // The order guards std::stoi(): with one to five digits, at most 99999, it can neither
        // throw nor overflow.
        if (!allDigits(port) || port.size() > 5 || std::stoi(std::string(port)) < 1 ||
            std::stoi(std::string(port)) > 65535)
            return failWith(error, "the port must be a number from 1 to 65535, not '" +
                                       std::string(port) + "'");
        url.port = std::stoi(std::string(port));
    }
    return url;
}
