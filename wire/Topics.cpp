/*
 * Builds the protocol's topic names and takes station topics apart again. The builders do not
 * check the names they are given; validStation() is the check, and the splitter applies it itself.
 */
#include "wire/Topics.h"

namespace {

constexpr std::string_view Prefix = "nivrec/";

std::string topicOf(std::string_view station, std::string_view leaf) {
    std::string topic;
    topic.reserve(Prefix.size() + station.size() + 1 + leaf.size());
    topic.append(Prefix).append(station).append(1, '/').append(leaf);
    return topic;
}

} // namespace

bool validStation(std::string_view station) {
    if (station.empty() || station.size() > MaxStationBytes) return false;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
    // and be refused as a control byte.
    for (const char c : station)
        if (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

std::string recordsTopic(std::string_view station) {
    return topicOf(station, "records");
}

std::string statusTopic(std::string_view station) {
    return topicOf(station, "status");
}

std::string historyTopic(std::string_view station) {
    return topicOf(station, "history");
}

std::string allRecordsTopics() {
    // "+" is MQTT's wildcard for one level, a name validStation() refuses, so it cannot collide
    // with a valid station.
    return recordsTopic("+");
}

std::string allStatusTopics() {
    return statusTopic("+");
}

std::string replyTopic(std::string_view user, std::string_view clientId) {
    std::string topic(ReplyPrefix);
    topic.append(user.empty() ? std::string_view("anonymous") : user).append(1, '/');
    return topic.append(clientId);
}

bool splitStationTopic(std::string_view topic, std::string_view& station, StationTopic& kind) {
    if (topic.substr(0, Prefix.size()) != Prefix) return false;
    topic.remove_prefix(Prefix.size());
    const std::size_t slash = topic.find('/');
    if (slash == std::string_view::npos || !validStation(topic.substr(0, slash))) return false;
    // Everything after the first slash: "a/records/x" gives "records/x", which matches no leaf
    // below.
    const std::string_view leaf = topic.substr(slash + 1);
    if (leaf == "records")
        kind = StationTopic::Records;
    else if (leaf == "status")
        kind = StationTopic::Status;
    else if (leaf == "history")
        kind = StationTopic::History;
    else
        return false;
    // Set only on success, and a view into the caller's topic text, valid as long as that is.
    station = topic.substr(0, slash);
    return true;
}
