#pragma once

#include <QString>
#include <QTimer>

#include <functional>
#include <set>
#include <string>

// The recorder's side of systemd's notify protocol (a Type=notify service): readiness, a
// status line for systemctl status, stopping, and the watchdog's pings. The pings come from
// the event loop of the thread that made this, and only while every worker thread of the
// program (Heartbeat.h: the publisher's feeder, the history server, each MQTT connection's
// network thread) made progress within the pings' interval: a loop or a worker that hangs stops
// them, and the service manager restarts the program.
// Without NOTIFY_SOCKET (not run by systemd), or built without libsystemd, it sends nothing.
class ServiceNotifier {
  public:
    // say hears, a line each for the journal: why a message could not be sent (once); a worker
    // that stopped making progress ("publisher of lab has made no progress for 16 s: the
    // watchdog is no longer fed"), and one that goes on again ("publisher of lab makes progress
    // again").
    explicit ServiceNotifier(std::function<void(const QString&)> say);
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    // Whether a service manager listens.
    bool isListening() const { return m_listening; }
    // The pings' interval: half of WATCHDOG_USEC when the manager asks for them (and
    // WATCHDOG_PID, when set, names this process); 0 when it does not.
    int watchdogIntervalMs() const { return m_watchdog.interval(); }

    // READY=1 with the status; the pings start.
    void ready(const QString& status);
    // STATUS=, when it differs from the one sent last and stopping() has not been called. A line
    // break becomes "; ".
    void setStatus(const QString& status);
    // STOPPING=1 with the status, which stays; the pings end, since stopping blocks the loop.
    void stopping(const QString& status);

  private:
    void send(const QString& message);
    void feedWatchdog();

    std::function<void(const QString&)> m_say;
    QTimer m_watchdog;
    std::set<std::string> m_stalled; // the workers said to have stopped
    QString m_status;
    bool m_listening = false;
    bool m_stopping = false;
    [[maybe_unused]] bool m_complained = false; // used only with libsystemd
};
