/*
 * Runs at most one Publisher for the recorder's folder and sums up its condition in one line of
 * text. The constructor only loads the settings; nothing is published until start is called with a
 * port. configure lets the user edit the settings, saves them and calls start again, which
 * replaces the running publisher. Reports from the publisher's threads are queued to this object's
 * thread before they reach setState, which is the one place that emits stateChanged.
 */
#include "PublishControl.h"

#include "Publisher.h"
#include "Recorder.h"

#include <QDir>
#include <QMetaObject>
#include <QSettings>

#include "UserDialogs.h"

#include <unistd.h>

namespace {

// Joins host and port into a name without slashes, since a slash is not allowed in a station: on
// host "lab", "/dev/ttyUSB0" gives "lab-ttyUSB0" and "/dev/serial/a" gives "lab-serial-a". If the
// host name cannot be read, the result starts with the dash.
QString defaultStation(const QString& port) {
    char host[256] = {};
    // The buffer is zeroed and its last byte is held back, so a host name that is cut off still
    // ends in a zero.
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    QString name = port;
    if (name.startsWith(QLatin1String("/dev/"))) name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return QString::fromLocal8Bit(host) + QLatin1Char('-') + name;
}

} // namespace

PublishControl::PublishControl(const QString& preferencesFile, Recorder* recorder, QObject* parent)
    : QObject(parent), m_preferencesFile(preferencesFile), m_recorder(recorder),
      m_state(QStringLiteral("Publishing off")) {
    const QSettings prefs(m_preferencesFile, QSettings::IniFormat);
    m_settings.enabled = prefs.value(QStringLiteral("Publish/Enabled"), false).toBool();
    m_settings.url = prefs.value(QStringLiteral("Publish/Url")).toString();
    m_settings.station = prefs.value(QStringLiteral("Publish/Station")).toString();
    m_settings.caFile = prefs.value(QStringLiteral("Publish/CaFile")).toString();
    // The password comes from the environment and configure does not write it to the preferences,
    // so one typed in the dialog lasts only as long as this object.
    m_settings.password = qEnvironmentVariable("NIVREC_MQTT_PASSWORD");
}

PublishControl::~PublishControl() = default;

void PublishControl::setState(const QString& text) {
    // Repeated reports of the same text do not reach the listeners.
    if (text == m_state) return;
    m_state = text;
    Q_EMIT stateChanged(text);
}

void PublishControl::start(const QString& port) {
    m_port = port;
    // Done before any of the early returns, so the old publisher also ends when publishing was
    // switched off or the new URL does not parse.
    m_publisher.reset(); // says offline and keeps its position
    if (!m_settings.enabled) return setState(QStringLiteral("Publishing off"));
    std::string why;
    const std::optional<MqttUrl> url = parseMqttUrl(m_settings.url.toStdString(), &why);
    if (!url) return setState(QStringLiteral("Publishing: ") + QString::fromStdString(why));
    PublisherOptions o;
    o.url = *url;
    o.password = m_settings.password.toStdString();
    o.caFile = m_settings.caFile;
    o.station =
        (m_settings.station.isEmpty() ? defaultStation(port) : m_settings.station).toStdString();
    o.folder = m_recorder->folder();
    // The position file lies in this folder, which may not exist before the first recording.
    QDir().mkpath(o.folder);
    o.positionFile = Publisher::positionFile(o.folder, o.station);
    const QString where = QString::fromStdString(url->toString());
    // From the publisher's threads: shown on the GUI thread, never after this is gone.
    m_publisher =
        std::make_unique<Publisher>(o, [this, where](Publisher::State, const std::string& message) {
            const QString text =
                QStringLiteral("Publishing to %1: %2").arg(where, QString::fromStdString(message));
            // The publisher's thread only builds the text; m_state is touched on this object's
            // thread alone.
            QMetaObject::invokeMethod(
                this, [this, text] { setState(text); }, Qt::QueuedConnection);
        });
    if (!m_publisher->start(&why)) {
        m_publisher.reset();
        setState(QStringLiteral("Publishing to %1: %2").arg(where, QString::fromStdString(why)));
    }
}

void PublishControl::configure(QWidget* parent, const QString& port) {
    PublishDialog dialog(parent, m_settings, defaultStation(port));
    userDialogs().runModal(dialog);
    // Cancel leaves the settings, the file and the running publisher as they were.
    if (dialog.result() != QDialog::Accepted) return;
    m_settings = dialog.settings();
    QSettings prefs(m_preferencesFile, QSettings::IniFormat);
    prefs.setValue(QStringLiteral("Publish/Enabled"), m_settings.enabled);
    prefs.setValue(QStringLiteral("Publish/Url"), m_settings.url);
    prefs.setValue(QStringLiteral("Publish/Station"), m_settings.station);
    prefs.setValue(QStringLiteral("Publish/CaFile"), m_settings.caFile);
    // Must follow the assignment to m_settings, which start reads. OK restarts the publisher even
    // when no field was changed.
    start(port);
}
