#pragma once

// Tells the desktop when a session's no-data alarm goes up and when records come back, through
// the freedesktop notification service (org.freedesktop.Notifications on the session bus):
//
//   "No data from ttyUSB0"     "No record since 09:30:12 (2 min)."          critical
//   "Data from ttyUSB0 again"  "Records came back at 09:32:40 after 2 min." replaces the first
//
// It listens to a session's events (SessionEvent.h) and words them as eventText() does for a
// notice. The calls never wait: a bus or a service that is not there (no desktop, a headless
// test) costs nothing but lastError(). An alarm that ends because the line closed or went away
// tells nothing more: the line's state says that, and the session tells no return of data.

#include "capture/SessionEvent.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class NoDataNotifier : public QObject {
    Q_OBJECT
  public:
    explicit NoDataNotifier(const QDBusConnection& bus, QObject* parent = nullptr);
    // Tells e when it is the alarm or its end; other events pass.
    void take(const SessionEvent& e);

    // Calls the service answered, and the last failure ("" when none).
    int answered() const { return m_answered; }
    QString lastError() const { return m_lastError; }

  private:
    void notify(const QString& summary, const QString& body, bool critical);

    QDBusConnection m_bus;
    uint m_alarmId = 0; // the service's id of the alarm's notice, which the next one replaces
    int m_answered = 0;
    QString m_lastError;
};
