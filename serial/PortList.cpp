#include "PortList.h"

#include <QSerialPortInfo>

#include <algorithm>

namespace {

std::function<QStringList()>& Enumerator() {
    static std::function<QStringList()> enumerator;
    return enumerator;
}

QString Bare(const QString& name) {
    return name.startsWith(QLatin1String("/dev/")) ? name.mid(5) : name;
}

} // namespace

QStringList SerialPortNames() {
    QStringList names;
    if (Enumerator()) {
        names = Enumerator()();
    } else {
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            names << info.portName();
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0;
    });
    return names;
}

void SetSerialPortEnumerator(std::function<QStringList()> enumerator) {
    Enumerator() = std::move(enumerator);
}

bool SamePort(const QString& listed, const QString& configured) {
    return Bare(listed).compare(Bare(configured), Qt::CaseInsensitive) == 0;
}
