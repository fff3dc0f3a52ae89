/*
 * Lists the serial ports, from Qt's enumeration or from a function put in its place, and compares
 * port names. The replacement lives in one static that the setter writes and the listing looks at
 * on each call, so a change shows from the next listing on.
 */
#include "serial/PortList.h"

#include <QSerialPortInfo>

#include <algorithm>

namespace {

std::function<QList<PortEntry>()>& replacedEnumerator() {
    static std::function<QList<PortEntry>()> enumerator;
    return enumerator;
}

// Takes off only the leading "/dev/": "/dev/ttyS0" gives "ttyS0", a deeper path keeps its folders.
QString bare(const QString& name) {
    return name.startsWith(QLatin1String("/dev/")) ? name.mid(5) : name;
}

QString describe(const QSerialPortInfo& info) {
    QStringList parts;
    for (const QString& part : {info.manufacturer(), info.description()})
        if (!part.isEmpty() && !parts.contains(part)) parts << part;
    if (!info.serialNumber().isEmpty()) parts << QStringLiteral("(%1)").arg(info.serialNumber());
    return parts.join(QLatin1Char(' '));
}

} // namespace

QList<PortEntry> serialPorts() {
    QList<PortEntry> ports;
    if (replacedEnumerator()) {
        ports = replacedEnumerator()();
    } else {
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            ports.append({info.portName(), describe(info)});
    }
    std::sort(ports.begin(), ports.end(), [](const PortEntry& a, const PortEntry& b) {
        return QString::localeAwareCompare(a.name.toLower(), b.name.toLower()) < 0;
    });
    return ports;
}

void setSerialPortEnumerator(std::function<QList<PortEntry>()> enumerator) {
    replacedEnumerator() = std::move(enumerator);
}

bool samePort(const QString& listed, const QString& configured) {
    return bare(listed).compare(bare(configured), Qt::CaseInsensitive) == 0;
}
