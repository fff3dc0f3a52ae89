/*
 * Turns typed text into broker settings and fetches the password from a file or the environment;
 * both functions report failure as nullopt, so an empty password stays a valid result.
 */
#include "wire/BrokerSettings.h"

#include <QFile>

std::optional<BrokerSettings> brokerSettings(const QString& url, const QString& caFile,
                                             const QString& password, std::string* error) {
    const std::optional<MqttUrl> parsed = parseMqttUrl(url.trimmed().toStdString(), error);
    if (!parsed) return std::nullopt;
    BrokerSettings b;
    b.url = *parsed;
    b.caFile = caFile.trimmed();
    b.password = password.toStdString();
    return b;
}

std::optional<std::string> readBrokerPassword(const QString& file, QString* error) {
    if (file.isEmpty()) return qEnvironmentVariable("NIVREC_MQTT_PASSWORD").toStdString();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(file, f.errorString());
        return std::nullopt;
    }
    // Only line ends are dropped, so "abc\r\n" yields "abc"; blanks stay, as they may belong to
    // the password.
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line.toStdString();
}
