/*
 * Turns a session's no-data alarm and its end into desktop notices over D-Bus, without blocking.
 * take() picks and words the two events, notify() sends the call, and the answer arrives later
 * through the event loop. That answer sets the notice id which the next call hands back for
 * replacement.
 */
#include "notify/NoDataNotifier.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

NoDataNotifier::NoDataNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus) {}

void NoDataNotifier::take(const SessionEvent& e) {
    if (e.kind != SessionEvent::Kind::NoData && e.kind != SessionEvent::Kind::DataResumed) return;
    notify(eventText(e, EventForm::NoticeTitle), eventText(e, EventForm::NoticeBody),
           e.kind == SessionEvent::Kind::NoData);
}

void NoDataNotifier::notify(const QString& summary, const QString& body, bool critical) {
    if (!m_bus.isConnected()) { // no desktop: a call would never be answered, nor fail
        m_lastError = m_bus.lastError().isValid() ? m_bus.lastError().message()
                                                  : QStringLiteral("no session bus");
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    // Critical: the service keeps it until someone has seen it.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(critical ? 2 : 1)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("nivrec"));
    // The id asks the service to replace that notice; 0 opens a new one. The -1 leaves the expiry
    // to the service.
    call << QStringLiteral("Nivrec") << m_alarmId << QStringLiteral("nivrec") << summary << body
         << QStringList() << hints << -1;
    // As a child of the notifier, a watcher still unanswered is destroyed with it.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, critical](QDBusPendingCallWatcher* done) {
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isError()) {
                    m_lastError = reply.error().message();
                } else {
                    ++m_answered;
                    m_lastError.clear();
                    // If the alarm got id 7, the resumed notice replaces 7 and its answer sets 0,
                    // so the next alarm opens its own.
                    m_alarmId = critical ? reply.value() : 0;
                }
                done->deleteLater();
            });
}
