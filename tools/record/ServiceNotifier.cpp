#include "tools/record/ServiceNotifier.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef NIVREC_SYSTEMD_NOTIFY
#include <systemd/sd-daemon.h>
#endif

namespace {

QString oneLine(QString text) {
    return text.replace(QLatin1Char('\n'), QLatin1String("; "));
}

} // namespace

ServiceNotifier::ServiceNotifier(std::function<void(const QString&)> complain)
    : m_complain(std::move(complain)) {
#ifdef NIVREC_SYSTEMD_NOTIFY
    const char* socket = std::getenv("NOTIFY_SOCKET");
    m_listening = socket && *socket;
    std::uint64_t usec = 0;
    if (m_listening && sd_watchdog_enabled(0, &usec) > 0) {
        m_watchdog.setInterval(
            static_cast<int>(std::clamp<std::uint64_t>(usec / 2000, 1, 3600000)));
        QObject::connect(&m_watchdog, &QTimer::timeout, &m_watchdog,
                         [this] { send(QStringLiteral("WATCHDOG=1")); });
    }
#endif
}

void ServiceNotifier::ready(const QString& status) {
    m_status = oneLine(status);
    send(QStringLiteral("READY=1\nSTATUS=") + m_status);
    if (m_watchdog.interval() > 0) m_watchdog.start();
}

void ServiceNotifier::setStatus(const QString& status) {
    const QString line = oneLine(status);
    if (m_stopping || line == m_status) return;
    m_status = line;
    send(QStringLiteral("STATUS=") + m_status);
}

void ServiceNotifier::stopping(const QString& status) {
    m_watchdog.stop();
    m_stopping = true;
    m_status = oneLine(status);
    send(QStringLiteral("STOPPING=1\nSTATUS=") + m_status);
}

void ServiceNotifier::send(const QString& message) {
    if (!m_listening) return;
#ifdef NIVREC_SYSTEMD_NOTIFY
    const int result = sd_notify(0, message.toUtf8().constData());
    if (result >= 0 || m_complained) return;
    m_complained = true;
    m_complain(QStringLiteral("cannot tell the service manager how it goes: ") +
               QString::fromLocal8Bit(std::strerror(-result)));
#else
    Q_UNUSED(message);
#endif
}
