#pragma once

#include <QString>
#include <QTimer>

#include <functional>

// The recorder's side of systemd's notify protocol (a Type=notify service): readiness, a
// status line for systemctl status, stopping, and the watchdog's pings. The pings come from
// the event loop of the thread that made this, so a loop that hangs stops them and the service
// manager restarts the program.
// Without NOTIFY_SOCKET (not run by systemd), or built without libsystemd, it sends nothing.
class ServiceNotifier {
  public:
    // complain hears, once, why a message could not be sent.
    explicit ServiceNotifier(std::function<void(const QString&)> complain);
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

    std::function<void(const QString&)> m_complain;
    QTimer m_watchdog;
    QString m_status;
    bool m_listening = false;
    bool m_stopping = false;
    [[maybe_unused]] bool m_complained = false; // used only with libsystemd
};
