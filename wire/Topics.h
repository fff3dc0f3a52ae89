#pragma once

// Where the protocol's messages go, and what names may stand in a topic:
//   nivrec/<station>/records    a record a message (RecordMessage.h)
//   nivrec/<station>/status     the station's state, retained (StatusMessage.h)
//   nivrec/<station>/history    history requests (HistoryRequest.h)
//   nivrec-reply/<user>/<id>    a viewer's answers (HistoryAnswer.h), one space per user

#include <string>
#include <string_view>

// A station name is one topic level: not empty, at most MaxStationBytes bytes, no '/', '+', '#'
// or control byte.
constexpr std::size_t MaxStationBytes = 100;
bool validStation(std::string_view station);

std::string recordsTopic(std::string_view station);
std::string statusTopic(std::string_view station);
std::string historyTopic(std::string_view station);
// The topics of every station at once, for subscribing.
std::string allRecordsTopics();
std::string allStatusTopics();

// The prefix of every reply topic, with its slash.
constexpr std::string_view ReplyPrefix = "nivrec-reply/";
// nivrec-reply/<user>/<clientId>; user "anonymous" when empty.
std::string replyTopic(std::string_view user, std::string_view clientId);

enum class StationTopic { Records, Status, History };
// What a topic nivrec/<station>/<leaf> is about: false for any other topic (another prefix, an
// empty or invalid station, another leaf, more levels).
bool splitStationTopic(std::string_view topic, std::string_view& station, StationTopic& kind);
