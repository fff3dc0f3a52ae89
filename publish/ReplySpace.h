#pragma once

// Where a station may answer: the reply space, nivrec-reply/<user>/<client>..., and nowhere else
// (not a station's records or status topic, not another request topic). A request names its own
// Response Topic, and anyone may send one, so the station checks it before it answers. The
// broker does not tell a subscriber who published a request, so the <user> level cannot be held
// against the requester here: the broker's access list keeps each viewer to reading its own
// reply space, and a viewer drops answers whose correlation data it did not send.

#include <cstddef>
#include <string_view>

constexpr std::string_view ReplyTopicPrefix = "nivrec-reply/";
constexpr std::size_t MaxReplyTopicBytes = 256;
constexpr std::size_t MaxCorrelationBytes = 64;

// Whether topic lies in the reply space: the prefix, then a user level and at least one more,
// none empty; at most MaxReplyTopicBytes; no wildcard, no control byte.
bool isReplyTopic(std::string_view topic);
