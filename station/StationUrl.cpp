#include "station/StationUrl.h"

#include "publish/Publisher.h"

#include <QFile>

std::optional<StationUrl> parseStationUrl(std::string_view text, std::string* error) {
    const std::size_t scheme = text.find("://");
    const std::size_t slash = text.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
    if (slash == std::string_view::npos) {
        if (error) *error = "no station after the broker (mqtt://host/STATION)";
        return std::nullopt;
    }
    StationUrl url;
    url.station = std::string(text.substr(slash + 1));
    const std::optional<MqttUrl> broker = parseMqttUrl(text.substr(0, slash), error);
    if (!broker) return std::nullopt;
    if (!Publisher::validStation(url.station)) {
        if (error)
            *error = url.station.empty()
                         ? "no station after the broker (mqtt://host/STATION)"
                         : "a station may not hold '/', '+', '#' or control characters";
        return std::nullopt;
    }
    url.broker = *broker;
    return url;
}

std::optional<std::string> brokerPassword(const QString& file, QString* error) {
    if (file.isEmpty()) return qEnvironmentVariable("NIVREC_MQTT_PASSWORD").toStdString();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(file, f.errorString());
        return std::nullopt;
    }
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line.toStdString();
}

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
