#include "PortList.h"

#include <QSerialPortInfo>

#include <algorithm>

namespace {

std::function<QStringList()>& replacedEnumerator() {
    static std::function<QStringList()> enumerator;
    return enumerator;
}

QString bare(const QString& name) {
    return name.startsWith(QLatin1String("/dev/")) ? name.mid(5) : name;
}

} // namespace

QStringList serialPortNames() {
    QStringList names;
    if (replacedEnumerator()) {
        names = replacedEnumerator()();
    } else {
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            names << info.portName();
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0;
    });
    return names;
}

void setSerialPortEnumerator(std::function<QStringList()> enumerator) {
    replacedEnumerator() = std::move(enumerator);
}

bool samePort(const QString& listed, const QString& configured) {
    return bare(listed).compare(bare(configured), Qt::CaseInsensitive) == 0;
}
