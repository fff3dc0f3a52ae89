#pragma once

// One station's records, in seq order, every seq once, from a chosen start: its history asked
// page by page (nivrec/<station>/history, MQTT 5 request/response, answers on the feed's own
// nivrec-reply/<user or anonymous>/<client id>) while its live records (nivrec/<station>/records)
// wait, then the live ones, joined with no gap and no duplicate. A gap in the live seqs (a
// broker or station restart, this client's own reconnection) is asked of the history again; what
// the station no longer has, or will not answer for, is told as a hole. What to trust of either
// side, and every bound on what waits, is FeedJoin's (FeedJoin.h).
//
// The feed never publishes anything but history requests. Its network runs on its connection's
// thread (MqttConnection.h), which decodes records and queues them; the joining and every call of
// the consumer run on the thread that made the feed.

#include "station/FeedJoin.h"
#include "station/StationConsumer.h"
#include "wire/BrokerSettings.h"
#include "wire/HistoryAnswer.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

class MqttConnection;

class StationFeed : public QObject {
    Q_OBJECT
  public:
    using Start = FeedJoin::Start;
    enum class State { Connecting, History, Live, Down };
    static constexpr int PageRecords = MaxHistoryPage;

    StationFeed(BrokerSettings settings, std::string station, QObject* parent = nullptr);
    ~StationFeed() override;

    // Not owned; nullptr: records are dropped. Set before start().
    void setConsumer(StationConsumer* consumer) {
        m_consumer = consumer;
        m_join.setConsumer(consumer);
    }
    // How long an answer may take before the feed goes on without it (hole Unanswered).
    void setHistoryTimeoutMs(int ms) { m_timeout.setInterval(ms); }

    // Connects and starts. False with *error when the client cannot be made.
    bool start(const Start& start, QString* error = nullptr);
    void stop();

    const std::string& station() const { return m_station; }
    State state() const { return m_state; }
    // One line: "connecting", "reading history (seq 1234 of 5678)", "live", "connection lost: ...".
    QString stateText() const;
    // "history unavailable: <why>" while the station's history does not answer (it is asked
    // again when the station comes back online); empty while it does.
    QString historyNotice() const;
    // The seq the next record delivered will have; 0 before the start is known.
    std::uint64_t nextSeq() const { return m_join.next(); }
    // What was dropped: unreadable or stray messages, untrusted records, records past a bound.
    FeedJoin::Counts counts() const;
    // The client id and where its answers come.
    const std::string& clientId() const { return m_clientId; }
    std::string responseTopic() const;

  Q_SIGNALS:
    void stateChanged();

  private:
    struct Shared;
    void process();
    void askIfWanted();
    void timedOut();
    void finishBatch();
    void setState(State state, const QString& why = QString());
    void setExpected(const std::string& correlation);

    const BrokerSettings m_settings;
    const std::string m_station;
    std::string m_clientId;
    std::string m_historyTopic;
    std::string m_recordsTopic;
    std::string m_statusTopic;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<MqttConnection> m_client;
    StationConsumer* m_consumer = nullptr;

    // The owner thread's.
    FeedJoin m_join;
    State m_state = State::Connecting;
    QString m_why;
    QString m_notice; // historyNotice() as last told by stateChanged()
    bool m_subscribed = false;
    std::string m_askedId; // the correlation data of the request in flight
    std::string m_refusal; // the error an answer to it gave, told at its timeout
    QTimer m_timeout;
};
