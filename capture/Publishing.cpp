#include "Publishing.h"

#include "MqttUrl.h"
#include "Publisher.h"
#include "Station.h"

#include <QDir>
#include <QMetaObject>

Publishing::Publishing(QObject* parent) : QObject(parent) {}

Publishing::~Publishing() = default;

QString Publishing::text() const {
    if (m_state == State::Off) return QStringLiteral("Publishing off");
    if (m_target.isEmpty()) return QStringLiteral("Publishing: ") + m_reason;
    return QStringLiteral("Publishing to %1: %2").arg(m_target, m_reason);
}

void Publishing::setState(State state, const QString& reason) {
    if (state == m_state && reason == m_reason) return;
    m_state = state;
    m_reason = reason;
    Q_EMIT stateChanged();
}

bool Publishing::stop(int timeoutMs) {
    ++m_run;
    bool all = true;
    if (m_publisher) all = m_publisher->stop(timeoutMs);
    m_publisher.reset();
    m_target.clear();
    setState(State::Off, QString());
    return all;
}

bool Publishing::start(const PublishSettings& settings, const QString& port, const QString& folder,
                       QString* error) {
    stop();
    m_settings = settings;
    m_folder = folder;
    m_station =
        settings.station.isEmpty() ? defaultStationName(port) : settings.station.toStdString();
    if (!settings.enabled) return true;
    const auto fail = [&](const QString& why) {
        m_publisher.reset();
        if (error) *error = why;
        setState(State::Down, why);
        return false;
    };
    std::string why;
    const std::optional<MqttUrl> url = parseMqttUrl(settings.url.toStdString(), &why);
    if (!url) return fail(QString::fromStdString(why));
    m_target = QString::fromStdString(url->toString());
    PublisherOptions o;
    o.url = *url;
    o.password = settings.password.toStdString();
    o.caFile = settings.caFile;
    o.station = m_station;
    o.folder = folder;
    QDir().mkpath(folder);
    o.positionFile = Publisher::positionFile(folder, m_station);
    const quint64 run = ++m_run;
    // From the publisher's threads: taken on this one, never after this run ended.
    m_publisher = std::make_unique<Publisher>(
        o, [this, run](Publisher::State state, const std::string& message) {
            const State shown = state == Publisher::State::Connected    ? State::Connected
                                : state == Publisher::State::Connecting ? State::Connecting
                                                                        : State::Down;
            const QString text = QString::fromStdString(message);
            QMetaObject::invokeMethod(
                this,
                [this, run, shown, text] {
                    if (run == m_run) setState(shown, text);
                },
                Qt::QueuedConnection);
        });
    if (!m_publisher->start(&why)) return fail(QString::fromStdString(why));
    setState(State::Connecting, QStringLiteral("connecting"));
    return true;
}
