/*
 * Joins host and port name, then replaces bytes one for one and cuts last.
 */
#include "publish/Station.h"

#include "recording/RecordingNames.h"
#include "wire/Topics.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

std::string defaultStationName(const QString& port) {
    const QString name = recordingPortName(port);
    char host[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the name even if
    // gethostname() cuts it.
    if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "localhost");
    std::string station = std::string(host) + "-" + name.toStdString();
    for (char& c : station)
        if (c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    // Cut at a character's start, so the name stays valid UTF-8.
    std::size_t size = std::min(station.size(), MaxStationBytes);
    // station[size] is the first byte dropped; if it continues a character, the cut would split
    // it.
    while (size > 0 && size < station.size() &&
           (static_cast<unsigned char>(station[size]) & 0xC0) == 0x80)
        --size;
    return station.substr(0, size);
}
