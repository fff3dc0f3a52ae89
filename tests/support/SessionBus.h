#pragma once

// A private D-Bus session bus for a test, started by it and ended with it, and a stand-in for the
// desktop's notification service on it that keeps every Notify call. The program's calls go
// through the real bus daemon, never the user's own session.

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace testsupport {

class SessionBus {
  public:
    static bool available() {
        return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty();
    }

    // Starts dbus-daemon and waits for its address; address() is empty when it did not come.
    SessionBus() {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--print-address"),
                        QStringLiteral("--nofork")});
        if (!m_daemon.waitForStarted()) return;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
        }
        m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
    }
    ~SessionBus() {
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) m_daemon.kill();
        m_daemon.waitForFinished();
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    const QString& address() const { return m_address; }
    // A new connection of this process to the bus; a name is this process's for one bus only.
    QDBusConnection connect(const QString& name) {
        static int buses = 0;
        m_names << QStringLiteral("%1-%2").arg(name).arg(++buses);
        return QDBusConnection::connectToBus(m_address, m_names.last());
    }

  private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// org.freedesktop.Notifications on /org/freedesktop/Notifications, answering every Notify with
// the next id (the id replaced, when one is), as a desktop's service does.
class NotificationListener : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Call {
        QString appName;
        uint replacesId;
        QString icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
        uint id; // what it was answered
    };

    // False when the name or the object could not be had on bus.
    bool listenOn(QDBusConnection bus) {
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    std::vector<Call> calls;

  public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout) {
        const uint id = replacesId != 0 ? replacesId : ++m_lastId;
        calls.push_back({appName, replacesId, icon, summary, body, actions, hints, timeout, id});
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }

  private:
    uint m_lastId = 0;
};

} // namespace testsupport
