/*
 * Judges a topic in one pass over its bytes, counting its levels and the bytes in the current one.
 */
#include "publish/ReplySpace.h"

bool isReplyTopic(std::string_view topic) {
    if (topic.size() > MaxReplyTopicBytes ||
        topic.substr(0, ReplyTopicPrefix.size()) != ReplyTopicPrefix)
        return false;
    const std::string_view rest = topic.substr(ReplyTopicPrefix.size());
    std::size_t levels = 1, levelBytes = 0;
    for (const char c : rest) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '+' || c == '#') return false;
        if (c == '/') {
            if (levelBytes == 0) return false;
            ++levels;
            levelBytes = 0;
        } else {
            ++levelBytes;
        }
    }
    // The loop sees a level end only at a slash, so an empty last level, as in "nivrec-reply/u/",
    // is caught here.
    return levels >= 2 && levelBytes > 0;
}
