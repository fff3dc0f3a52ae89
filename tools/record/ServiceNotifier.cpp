/*
 * Tells systemd how the recorder is doing and holds back the watchdog's pings while a worker is
 * stalled. The constructor settles whether anyone listens and how often to ping, but the timer
 * starts only in ready(), so no ping goes out before readiness. Each message passes through
 * send(), which does nothing without a listener. The last status is kept so that setStatus() can
 * drop repeats, and stopping() freezes it.
 */
#include "tools/record/ServiceNotifier.h"

#include "wire/Heartbeat.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef NIVREC_SYSTEMD_NOTIFY
#include <systemd/sd-daemon.h>
#endif

namespace {

// A newline separates the assignments of a notify message, so one inside the status would cut it
// short.
QString oneLine(QString text) {
    return text.replace(QLatin1Char('\n'), QLatin1String("; "));
}

} // namespace

ServiceNotifier::ServiceNotifier(std::function<void(const QString&)> say) : m_say(std::move(say)) {
#ifdef NIVREC_SYSTEMD_NOTIFY
    const char* socket = std::getenv("NOTIFY_SOCKET");
    m_listening = socket && *socket;
    std::uint64_t usec = 0;
    if (m_listening && sd_watchdog_enabled(0, &usec) > 0) {
        // Microseconds / 2000 is half the time in milliseconds: 30000000 gives 15000. The lower
        // limit of 1 matters because an interval of 0 stands for no watchdog.
        m_watchdog.setInterval(
            static_cast<int>(std::clamp<std::uint64_t>(usec / 2000, 1, 3600000)));
        QObject::connect(&m_watchdog, &QTimer::timeout, &m_watchdog, [this] { feedWatchdog(); });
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

// A worker that made no progress for the pings' interval holds them back: the service manager
// then restarts the program within its WatchdogSec.
void ServiceNotifier::feedWatchdog() {
    const std::vector<StalledWorker> stalled = stalledWorkers(steadyMs(), m_watchdog.interval());
    std::set<std::string> now;
    for (const StalledWorker& w : stalled) {
        now.insert(w.name);
        // Only a worker not yet in m_stalled is announced, so a long stall gives one line and not
        // one per tick.
        if (m_stalled.count(w.name) == 0)
            m_say(QStringLiteral("%1 has made no progress for %2 s: the watchdog is no longer fed")
                      .arg(QString::fromStdString(w.name))
                      .arg(w.silentMs / 1000));
    }
    for (const std::string& name : m_stalled)
        if (now.count(name) == 0)
            m_say(QString::fromStdString(name) + QStringLiteral(" makes progress again"));
    m_stalled.swap(now);
    if (stalled.empty()) send(QStringLiteral("WATCHDOG=1"));
}

void ServiceNotifier::send(const QString& message) {
    if (!m_listening) return;
#ifdef NIVREC_SYSTEMD_NOTIFY
    const int result = sd_notify(0, message.toUtf8().constData());
    if (result >= 0 || m_complained) return;
    // Set for good, so a socket that keeps failing does not fill the journal.
    m_complained = true;
    m_say(QStringLiteral("cannot tell the service manager how it goes: ") +
          QString::fromLocal8Bit(std::strerror(-result)));
#else
    Q_UNUSED(message);
#endif
}
