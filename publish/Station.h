#pragma once

#include <QString>

#include <string>

// The station a port publishes as when no name is set: "<host>-<port>", the port by its short
// name as its recordings carry it (recordingPortName(): "lab1-ttyUSB0", "lab1-pts3", "lab1-instrA"
// for /srv/lines/instrA), made a valid topic level (validStation(), wire/Topics.h) by replacing
// what may not stand in one and cutting it to MaxStationBytes. The window and nivrec-record name
// a port alike, so one port never publishes under two names, and two ports never under one.
std::string defaultStationName(const QString& port);
