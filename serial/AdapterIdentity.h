#pragma once

#include <QString>

// A USB adapter's identity: the name of the system's link to it in /dev/serial/by-id
// ("usb-FTDI_FT232R_USB_UART_A12345-if00-port0"), which carries its maker, product and serial
// number and stays the same when the adapter comes back as another device (ttyUSB0 as
// ttyUSB1) after a replug or a reboot. A port with no such link (a built-in ttyS0, a
// pseudo-terminal) has no identity: an empty one.

// The folder of those links: the one set here, else $NIVREC_SERIAL_BY_ID, else
// /dev/serial/by-id.
QString adapterFolder();
// Replaces the folder (tests use links of their own to pseudo-terminals); empty restores it.
void setAdapterFolder(const QString& folder);

// The identity of the device that port names now (a name such as ttyUSB0, a device path, or a
// link in the folder, which is its own identity while it leads somewhere). Empty when the
// device is missing or has no link in the folder; of several links, the first by name.
QString adapterOf(const QString& port);

// The device the adapter's link leads to now, as its path (/dev/ttyUSB1); empty when the
// link is missing or leads nowhere, or adapter is empty.
QString deviceOf(const QString& adapter);

// Whether port names the adapter's device now. False for an empty adapter.
bool isAdapter(const QString& port, const QString& adapter);

// Where the adapter last opened as port is now.
struct AdapterPlace {
    enum class Kind {
        Same,   // on port still (or no identity to follow): open port
        Moved,  // on another device: open `port` below
        Absent, // not plugged in, and port is not another adapter's
        Taken,  // not plugged in, and port now belongs to the adapter `other`
    };
    Kind kind = Kind::Same;
    QString port;  // Moved: the port to open, in the old one's form (ttyUSB1, or its path)
    QString other; // Taken: the identity now behind port
};
AdapterPlace findAdapter(const QString& port, const QString& adapter);
