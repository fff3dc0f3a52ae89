#pragma once

// Every station a broker knows, one row each: its status (the retained nivrec/<station>/status,
// "offline" being its last will), the station's arrival time of its last record and its records
// a minute. Made to watch many busy stations at once: a record is counted and its "time" read by
// a scan on the connection's network thread, nothing more, and the rows are brought up to date on
// the owner's thread at most RefreshMs apart, with one rowsChanged() for all that changed.

#include "wire/BrokerSettings.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class MqttConnection;

class StationDirectory : public QObject {
    Q_OBJECT
  public:
    enum class State { Online, Stale, Offline };
    struct Row {
        QString station;
        State state = State::Online;
        bool staleByRecords = false;   // says online, but no record came for staleAfterMs()
        std::int64_t lastRecordMs = 0; // the station's time of its last record; 0: none seen
        int recordsPerMinute = 0;
        // What to show: stale when it says so or its records stopped.
        State shownState() const { return staleByRecords ? State::Stale : state; }
    };
    static constexpr int RefreshMs = 250;

    explicit StationDirectory(QObject* parent = nullptr);
    ~StationDirectory() override;

    // Connects and watches; what ran before stops. False with *error when the client cannot be
    // made (a CA file that cannot be read). Connection trouble shows in connectionText() and
    // is retried.
    bool start(const BrokerSettings& settings, QString* error = nullptr);
    void stop();

    // Sorted by station name.
    const std::vector<Row>& rows() const { return m_rows; }
    // "Connecting", "connected", "connection lost: ...".
    QString connectionText() const { return m_connection; }
    bool isConnected() const { return m_connected; }

    // A station that says online but whose last record is older than this (by the station's
    // time, against the clock) shows as stale.
    void setStaleAfterMs(std::int64_t ms) { m_staleAfterMs = ms; }
    std::int64_t staleAfterMs() const { return m_staleAfterMs; }
    // The wall clock, ms since the epoch: tests move it on.
    void setClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }
    // Takes what arrived and brings the rows up to date now, as the timer does.
    void refresh();

    static QString stateText(State state);

  Q_SIGNALS:
    void rowsChanged();
    // A row for a station not listed before (also while filling after start()).
    void stationAppeared(const QString& station);
    void connectionChanged();

  private:
    // What the network thread gathered since the last refresh.
    struct Gathered {
        std::string status; // the last status payload, when one came
        bool statusCame = false;
        std::uint64_t records = 0;
        std::int64_t lastRecordMs = 0;
    };
    struct Rate { // records a second over the last minute, by the clock
        std::int64_t firstSecond = -1;
        std::int64_t second = 0;
        int buckets[60] = {};
    };
    struct Shared;

    void noteMessage(std::string_view topic, std::string_view payload);

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<MqttConnection> m_client;
    std::vector<Row> m_rows;
    std::unordered_map<std::string, Rate> m_rates;
    QTimer m_timer;
    QString m_connection;
    bool m_connected = false;
    std::int64_t m_staleAfterMs = 30000;
    std::function<std::int64_t()> m_clock;
};
