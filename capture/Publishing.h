#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class HistoryServer;
class Publisher;
struct PublisherOptions;

// What a session publishes and where. The password is kept in memory only.
struct PublishSettings {
    bool enabled = false;
    QString url;     // mqtt://[user@]host[:port] or mqtts://...
    QString station; // empty: defaultStationName() of the port
    QString caFile;  // mqtts: empty for the system's authorities
    QString password;
    bool history = true; // answer viewers' history requests (HistoryServer.h)
    int historyRate = 0; // records a second for them all; 0: HistoryServer's default
};

// A session's publishing: the recordings of one folder published as Publisher.h says, and its
// state for the health line; beside the publisher, unless settings turn it off, a history server
// answers viewers from the same folder (HistoryServer.h). Lives on the thread that made it; the
// publisher's and the history server's reports reach it queued.
class Publishing : public QObject {
    Q_OBJECT
  public:
    enum class State { Off, Connecting, Connected, Down };

    explicit Publishing(QObject* parent = nullptr);
    ~Publishing() override;

    // Lets what ran before stop (letGo()), then publishes port's recordings in folder as
    // settings say, the station named after port when they name none; when an earlier publisher
    // is still stopping, it starts once that one has kept its position. False with *error (and
    // state Down with that reason) when the settings cannot work: a bad URL, an unreadable CA
    // file, a position file that cannot be kept, a station another Publishing of this program
    // publishes as. Connection failures are no error here: they show in the state and are
    // retried.
    // spool: folder is a queue, not a keeper: recordings the broker acknowledged are removed.
    bool start(const PublishSettings& settings, const QString& port, const QString& folder,
               QString* error = nullptr, bool spool = false);
    // Waits at most timeoutMs for the broker to acknowledge everything recorded, then says
    // offline and keeps the position: blocks, for a program's exit. True when everything was
    // acknowledged.
    bool stop(int timeoutMs = 0);
    // The same stop on the publisher's own thread: returns at once, so the window never waits
    // on the network.
    void letGo(int timeoutMs = 0);

    const PublishSettings& settings() const { return m_settings; }
    QString folder() const { return m_folder; }
    std::string station() const { return m_station; }
    State state() const { return m_state; }
    // The broker's URL without a password: empty while off.
    QString target() const { return m_target; }
    // The last word on the connection ("connected", "cannot connect: Connection refused").
    QString reason() const { return m_reason; }
    // One line for a status bar or a log: "Publishing off", "Publishing to URL: connected".
    QString text() const;
    // The history server's last word ("history: answering requests on nivrec/lab/history",
    // "history: cannot connect: ..."); empty while none runs.
    QString historyText() const { return m_historyText; }

    // The station's status says "stale" instead of "online" while the line's no-data alarm is
    // up (Publisher::setStale); kept for every publisher started later.
    void setStale(bool stale);
    bool isStale() const { return m_stale; }

  Q_SIGNALS:
    void stateChanged();
    void historyChanged();

  private:
    void setState(State state, const QString& reason);
    // The station is no longer this one's (stopped, let go, destroyed).
    void release();
    void startHistory(const PublisherOptions& options);
    void stopHistory();
    bool launch(const PublisherOptions& options, const QString& carriedFrom, QString* error);
    static void carrySeq(const QString& from, const PublisherOptions& options);
    void retired(Publisher* publisher);
    void removePublished();
    // Returns whether a passed recording is still open (its recorder has yet to close it).
    static bool removeAcknowledged(const QString& folder, const QString& port,
                                   const QString& positionFile);
    void removeOnceClosed(const QString& spool, const QString& port, const QString& positionFile,
                          int triesLeft);

    PublishSettings m_settings;
    QString m_folder;
    QString m_port;
    std::string m_station;
    std::string m_claimed; // the station this one holds among the program's
    QString m_target;
    std::unique_ptr<Publisher> m_publisher;
    std::unique_ptr<HistoryServer> m_history;
    QString m_historyText;
    struct Stopping {
        std::unique_ptr<Publisher> publisher;
        QString spool; // its folder, when a spool: what it had acknowledged goes once it is done
        QString port;
        QString positionFile;
    };
    std::vector<Stopping> m_stopping; // let go, not yet done
    std::function<void()> m_startWhenStopped;
    quint64 m_run = 0; // reports of an earlier run are dropped
    bool m_spool = false;
    bool m_stale = false;
    QTimer m_sweep; // a spool's acknowledged recordings go
    State m_state = State::Off;
    QString m_reason;
};
