#pragma once

// One station's records, in seq order, every seq once, from a chosen start: its history asked
// page by page (nivrec/<station>/history, MQTT 5 request/response, answers on the feed's own
// nivrec-reply/<user or anonymous>/<client id>) while its live records (nivrec/<station>/records)
// wait, then the live ones, joined with no gap and no duplicate. A gap in the live seqs (a
// broker or station restart, this client's own reconnection) is asked of the history again; what
// the station no longer has, or will not answer for, is told as a hole.
//
// The feed never publishes anything but history requests. Its network runs on its connection's
// thread (MqttConnection.h), which decodes records and queues them; the joining and every call of
// the consumer run on the thread that made the feed.

#include "station/StationConsumer.h"
#include "wire/BrokerSettings.h"
#include "wire/HistoryAnswer.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class MqttConnection;

class StationFeed : public QObject {
    Q_OBJECT
  public:
    // Where the records start.
    struct Start {
        enum class Kind {
            Recording, // the first record of the station's current recording file
            Since,     // the first record that arrived at or after sinceUtcMs
            Seq,       // seq on
            Everything // all the station still has (what it lost before is no hole)
        };
        Kind kind = Kind::Recording;
        std::int64_t sinceUtcMs = 0;
        std::uint64_t seq = 0;
    };
    enum class State { Connecting, History, Live, Down };
    static constexpr int PageRecords = 5000;

    StationFeed(BrokerSettings settings, std::string station, QObject* parent = nullptr);
    ~StationFeed() override;

    // Not owned; nullptr: records are dropped. Set before start().
    void setConsumer(StationConsumer* consumer) { m_consumer = consumer; }
    // How long an answer may take before the feed goes on without it (hole Unanswered).
    void setHistoryTimeoutMs(int ms) { m_timeout.setInterval(ms); }

    // Connects and starts. False with *error when the client cannot be made.
    bool start(const Start& start, QString* error = nullptr);
    void stop();

    const std::string& station() const { return m_station; }
    State state() const { return m_state; }
    // One line: "connecting", "reading history (seq 1234 of 5678)", "live", "connection lost: ...".
    QString stateText() const;
    // The seq the next record delivered will have; 0 before the start is known.
    std::uint64_t nextSeq() const { return m_next; }
    // The client id and where its answers come.
    const std::string& clientId() const { return m_clientId; }
    std::string responseTopic() const;

  Q_SIGNALS:
    void stateChanged();

  private:
    struct Shared;
    void process();
    void handleAnswer(HistoryPage&& page);
    void takeLive(StationRecord&& r);
    void deliver(StationRecord&& r);
    void hole(std::uint64_t first, std::uint64_t last, StationConsumer::HoleReason reason);
    void drainLive();
    void askIfWanted();
    void ask(HistoryRequest request);
    void timedOut();
    void setState(State state, const QString& why = QString());

    const BrokerSettings m_settings;
    const std::string m_station;
    std::string m_clientId;
    std::string m_historyTopic;
    std::string m_recordsTopic;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<MqttConnection> m_client;
    StationConsumer* m_consumer = nullptr;

    // The owner thread's.
    Start m_start;
    State m_state = State::Connecting;
    QString m_why;
    bool m_subscribed = false;
    bool m_startKnown = false; // the first answer came (or none will)
    std::uint64_t m_next = 0;
    std::map<std::uint64_t, StationRecord> m_live; // waiting for what comes before them
    bool m_asked = false;
    std::string m_askedId; // the correlation data of the request in flight
    std::uint64_t m_askedTo = 0;
    std::uint64_t m_requests = 0;
    bool m_morePages = false;
    int m_unanswered = 0;       // first requests that got no answer
    std::uint64_t m_newest = 0; // the station's newest seq, as it last said
    bool m_delivered = false;   // since the last batchEnded()
    QTimer m_timeout;
};
