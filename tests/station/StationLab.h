#pragma once

// A lab as the README sets one up: a real mosquitto with passwords and the lab's access list,
// stations publishing real recordings (a Publisher on a recordings folder, or nivrec-record on a
// pseudo-terminal), and a viewer's broker settings.

#include "publish/HistoryServer.h"
#include "publish/Publisher.h"
#include "recording/RecordTime.h"
#include "recording/RecordingNames.h"
#include "station/StationConsumer.h"
#include "station/StationUrl.h"

#include "MqttBroker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace stationlab {

constexpr int Patience = 20000; // ms: how long a wait may take before the test fails
constexpr const char* ViewerPassword = "viewer-secret";

inline std::string passwordOf(const std::string& station) {
    return "pw-" + station;
}

// The lab's access list: a user per station, named as its station, and the viewer.
inline QString labAcl(const std::vector<std::string>& stations) {
    QString text;
    for (const std::string& s : stations)
        text += QStringLiteral("user %1\n"
                               "topic write nivrec/%1/records\n"
                               "topic readwrite nivrec/%1/status\n"
                               "topic read nivrec/%1/history\n"
                               "topic write nivrec-reply/#\n\n")
                    .arg(QString::fromStdString(s));
    text += QStringLiteral("user viewer\n"
                           "topic read nivrec/+/records\n"
                           "topic read nivrec/+/status\n"
                           "topic write nivrec/+/history\n"
                           "topic read nivrec-reply/viewer/#\n");
    return text;
}

inline std::string fullLine(int i) {
    return "06/10/31/07, " + std::to_string(1000 + i) + ".567, 12.3456, 45.3015";
}

class Lab {
  public:
    explicit Lab(const std::vector<std::string>& stations) : broker(dir.path()) {
        std::vector<std::pair<QString, QString>> users{
            {QStringLiteral("viewer"), QString::fromLatin1(ViewerPassword)}};
        for (const std::string& s : stations)
            users.emplace_back(QString::fromStdString(s), QString::fromStdString(passwordOf(s)));
        broker.requirePasswords(users);
        broker.useAcl(labAcl(stations));
        broker.start();
    }

    BrokerSettings viewer() const {
        BrokerSettings b;
        b.url.host = "127.0.0.1";
        b.url.port = broker.port();
        b.url.user = "viewer";
        b.password = ViewerPassword;
        return b;
    }
    QString brokerLog() const {
        QFile f(QDir(dir.path()).filePath(QStringLiteral("broker.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir dir;
    testsupport::MqttBroker broker;
};

// A station in this process: a Publisher on a recordings folder the test writes records into,
// record i with seq i + 1 and time t0 + 10 i ms.
class Station {
  public:
    Station(const Lab& lab, std::string name, std::int64_t t0 = defaultT0())
        : Station(lab.broker, std::move(name), t0, true) {}
    // On a broker of its own, anonymous unless login (as the lab's user of its name).
    Station(const testsupport::MqttBroker& broker, std::string name, std::int64_t t0, bool login)
        : m_broker(broker), m_login(login), m_name(std::move(name)), m_t0(t0) {
        QDir().mkpath(folder());
        // Everything in the folder is published, from its first record on.
        PublishPosition start;
        QString error;
        savePublishPosition(Publisher::positionFile(folder(), m_name), start, &error);
    }

    QString folder() const { return m_dir.filePath(QStringLiteral("rec")); }
    const std::string& name() const { return m_name; }
    std::int64_t timeOf(int i) const { return m_t0 + i * 10; }

    // A recording's name, as the recorder names one starting with record i.
    QString fileStartingWith(int i) const {
        return recordingFileName(timeOf(i), QStringLiteral("tty"));
    }
    // Records first..end-1 at the end of a recording file (by default the one of record 0).
    void record(int first, int end, const QString& file = {}) {
        QFile f(QDir(folder()).filePath(file.isEmpty() ? fileStartingWith(0) : file));
        if (!f.open(QIODevice::Append)) throw std::runtime_error("cannot write a recording");
        std::string text;
        for (int i = first; i < end; ++i)
            text += recordTimeText(timeOf(i)) + "\t" + fullLine(i) + "\r\n";
        f.write(text.data(), static_cast<qint64>(text.size()));
    }

    void start() {
        PublisherOptions o;
        o.broker.url.host = "127.0.0.1";
        o.broker.url.port = m_broker.port();
        if (m_login) {
            o.broker.url.user = m_name;
            o.broker.password = passwordOf(m_name);
        }
        o.station = m_name;
        o.folder = folder();
        o.port = QStringLiteral("tty");
        o.positionFile = Publisher::positionFile(folder(), m_name);
        m_publisher = std::make_unique<Publisher>(o);
        std::string why;
        if (!m_publisher->start(&why)) throw std::runtime_error(why);
        // As a station runs it: its history answered beside its publishing.
        m_history = std::make_unique<HistoryServer>(o, HistoryOptions{});
        if (!m_history->start(&why)) throw std::runtime_error(why);
    }
    // Its history server takes requests.
    bool serving() const { return m_history && m_history->serving(); }
    void stop() {
        m_history.reset();
        m_publisher.reset();
    }
    // Publishing alone: a station of a version that keeps no history for viewers.
    void stopHistory() { m_history.reset(); }
    Publisher& publisher() { return *m_publisher; }
    // Whether the station has acknowledged seq and kept that in its position file (at most a
    // second later), as it has long before any recording of it is removed.
    bool published(std::uint64_t seq) const {
        const std::optional<PublishPosition> p =
            loadPublishPosition(Publisher::positionFile(folder(), m_name), nullptr);
        return p && p->seq >= seq;
    }

    static std::int64_t defaultT0() { return QDateTime::currentMSecsSinceEpoch() - 5000; }

  private:
    const testsupport::MqttBroker& m_broker;
    bool m_login;
    std::string m_name;
    std::int64_t m_t0;
    QTemporaryDir m_dir;
    std::unique_ptr<Publisher> m_publisher;
    std::unique_ptr<HistoryServer> m_history;
};

// What a consumer was told, in order: a record as its seq, a hole as -first..-last pairs kept
// apart.
struct Told : StationConsumer {
    struct Hole {
        std::uint64_t first, last;
        HoleReason reason;
    };
    std::vector<std::uint64_t> seqs;
    std::vector<std::int64_t> times;
    std::vector<std::string> lines;
    std::vector<Hole> holes;
    int batches = 0;

    void recordArrived(std::uint64_t seq, std::int64_t utcMs, std::string_view line) override {
        seqs.push_back(seq);
        times.push_back(utcMs);
        lines.emplace_back(line);
    }
    void holeFound(std::uint64_t first, std::uint64_t last, HoleReason reason) override {
        holes.push_back({first, last, reason});
    }
    void batchEnded() override { ++batches; }
    std::uint64_t last() const { return seqs.empty() ? 0 : seqs.back(); }
};

} // namespace stationlab
