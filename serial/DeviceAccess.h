#pragma once

#include <QString>

// The device file a port name stands for: "ttyUSB0" is "/dev/ttyUSB0" on Linux; a path is
// itself. Elsewhere the name as given.
QString devicePath(const QString& port);

// When this user may not read and write the port's device, how to mend it: membership of
// the device's group, named, then a new login. Empty when access is not the problem (or
// the system does not say whose the device is).
QString accessHint(const QString& port);

// The file QSerialPort locks a port with on Linux: LCK.. and the device's path below /dev
// with '/' as '_', in /var/lock, or in /tmp where this user may not write /var/lock. Empty
// elsewhere.
QString lockFilePath(const QString& port);

// When another program keeps the port from us, who, on one line for the user: the program
// and process its lock file names (or that the lock is stale, its process gone, and which
// file to delete); else, when the device refuses to be opened again (a program holds it in
// exclusive use), the processes /proc shows having it open, where this user may see them.
// Empty when neither (or not on Linux). Opens the device for a moment when it has no lock.
QString busyHint(const QString& port);
