#pragma once

#include <QStringList>

#include <functional>

// The system's serial port names, sorted without regard to case (COM10 before COM2).
QStringList serialPortNames();

// Replaces the enumeration (tests list pseudo-terminals); an empty function restores it.
void setSerialPortEnumerator(std::function<QStringList()> enumerator);

// True when a port name from the list and a configured port name name the same port
// (without regard to case; "/dev/ttyS0" and "ttyS0" are the same).
bool samePort(const QString& listed, const QString& configured);
