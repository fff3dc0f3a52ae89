#pragma once

#include <QString>

// The device file a port name stands for: "ttyUSB0" is "/dev/ttyUSB0" on Linux; a path is
// itself. Elsewhere the name as given.
QString devicePath(const QString& port);

// When this user may not read and write the port's device, how to mend it: membership of
// the device's group, named, then a new login. Empty when access is not the problem (or
// the system does not say whose the device is).
QString accessHint(const QString& port);
