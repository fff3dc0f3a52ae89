#pragma once

#include <QString>

#include <string>

// The station a port publishes as when no name is set: "<host>-<port>", the port as its device
// name below /dev with '/' as '-' ("lab1-ttyUSB0", "lab1-pts-3"), made a valid topic level
// (validStation(), wire/Topics.h) by replacing what may not stand in one and cutting it to
// MaxStationBytes.
// The window and nivrec-record name a port alike, so one port never publishes under two names.
std::string defaultStationName(const QString& port);
