#pragma once

#include <QList>
#include <QString>

#include <functional>

// A serial port the system lists: its name (ttyUSB0, COM3) and, where the system knows it,
// what is behind it (maker, product, serial number), so that two adapters can be told apart.
struct PortEntry {
    QString name;
    QString description;
};

// The system's serial ports, sorted by name without regard to case (COM10 before COM2).
QList<PortEntry> serialPorts();

// Replaces the enumeration (tests list pseudo-terminals); an empty function restores it.
void setSerialPortEnumerator(std::function<QList<PortEntry>()> enumerator);

// True when a port name from the list and a configured port name name the same port
// (without regard to case; "/dev/ttyS0" and "ttyS0" are the same).
bool samePort(const QString& listed, const QString& configured);
