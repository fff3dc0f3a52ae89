#include "notify/NoDataNotifier.h"

#include "capture/CaptureSession.h"
#include "capture/DataWatch.h"
#include "serial/SerialLink.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QFileInfo>
#include <QVariantMap>

namespace {

// Today's times without the date: an unattended machine's notice of days ago has it.
QString localTime(const QDateTime& at) {
    return at.date() == QDate::currentDate() ? at.toString(QStringLiteral("HH:mm:ss"))
                                             : at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

NoDataNotifier::NoDataNotifier(const CaptureSession& session, const QDBusConnection& bus,
                               QObject* parent)
    : QObject(parent), m_session(session), m_bus(bus) {
    connect(&session, &CaptureSession::dataStateChanged, this, &NoDataNotifier::dataChanged);
}

void NoDataNotifier::dataChanged(bool stale, qint64 silentMs) {
    if (stale == m_stale) return; // the silence grew
    m_stale = stale;
    const QString port = QFileInfo(m_session.link().port()).fileName();
    const QString silence = QString::fromStdString(silenceText(silentMs));
    const QDateTime now = QDateTime::currentDateTime();
    if (stale)
        notify(QStringLiteral("No data from %1").arg(port),
               QStringLiteral("No record since %1 (%2).")
                   .arg(localTime(now.addMSecs(-silentMs)), silence),
               true);
    else if (m_session.lineState() == CaptureSession::LineState::Connected)
        notify(QStringLiteral("Data from %1 again").arg(port),
               QStringLiteral("Records came back at %1 after %2.").arg(localTime(now), silence),
               false);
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
    call << QStringLiteral("Nivrec") << m_alarmId << QStringLiteral("nivrec") << summary << body
         << QStringList() << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, critical](QDBusPendingCallWatcher* done) {
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isError()) {
                    m_lastError = reply.error().message();
                } else {
                    ++m_answered;
                    m_lastError.clear();
                    m_alarmId = critical ? reply.value() : 0;
                }
                done->deleteLater();
            });
}
