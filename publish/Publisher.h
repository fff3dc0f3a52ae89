#pragma once

#include "publish/PublishPosition.h"
#include "wire/BrokerSettings.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct PublisherOptions {
    BrokerSettings broker;
    std::string station; // topics nivrec/<station>/records and nivrec/<station>/status
    QString folder;      // the recordings to publish: those of port (RecordingNames.h)
    QString port;
    QString positionFile; // the last acknowledged record, kept across restarts
    int window = 200;     // records sent and not yet acknowledged, at most
};

// Publishes every record of a recordings folder to an MQTT broker, QoS 1, read back from the
// recording files (BacklogReader.h), so records wait on the disk, never in memory, while the
// broker cannot be reached, and are sent in order, before newer ones, when it returns.
//
// A feeder thread of its own reads the files and hands records to its connection's network
// thread (MqttConnection.h), at most window at a time; that thread only notes acknowledgements
// and connection changes for the feeder, so the network never waits on the disk. The last record
// the broker acknowledged (with every one before it) is the position: saved to the position file at
// most once a second and when stopping, and read at start(); without one, publishing starts with
// the records recorded after start(). Each connection is a new client: when one is lost, the feeder
// goes back to the position and sends from there on the next, so a consumer sees some records twice
// (QoS 1 allows that; seq tells them apart), never a gap.
//
// Status: "online" retained on nivrec/<station>/status once connected, "stale" instead while
// the line's no-data alarm is up (setStale()); the broker publishes the last will "offline"
// retained when the connection is lost; stop() publishes "offline".
// Connects again by itself after a failure, 1 s later, doubling up to 30 s (MqttConnection.h).
// The feeder shows its progress to the watchdog as "publisher of <station>" (Heartbeat.h); a
// stop whose feeder hangs (on a disk that stopped answering) lets it go after its bound.
class Publisher {
  public:
    enum class State { Connecting, Connected, Disconnected };
    // From the feeder thread alone, so one call at a time, in the order things happened: on
    // every change of state, and on each new problem (a refused connection, a TLS failure, a
    // position file not written) with its text. A recording that cannot be read is reported
    // with the state unchanged, "cannot read <path>: <reason>", once until the reason changes,
    // and "reading <path> again" when it can be read again. It may call state() and the other
    // getters, never stop() or the destructor.
    using StatusFn = std::function<void(State state, const std::string& message)>;

    explicit Publisher(PublisherOptions options, StatusFn onStatus = {});
    // stop(): after a stopAsync() it waits for that stop, its deadline brought to now.
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Reads the position (without one, saves the start) and starts connecting. False with
    // *error set for a CA file that cannot be read, or a position file that is not one or
    // cannot be written: nothing runs then. Connection failures are reported to onStatus and
    // retried. After a stopAsync(), waits for that stop to end, then starts anew.
    bool start(std::string* error);
    // Waits at most timeoutMs, while connected, until every record in the folder now is
    // acknowledged (false when not), then publishes "offline" (waiting at most 1 s for the
    // broker to acknowledge it), disconnects and saves the position. Blocks for all of that,
    // at most timeoutMs + 1 s + 2 WorkerThread::StopBoundMs: for a program's exit. A feeder
    // still busy then (on a disk that hangs) is let go, onStatus no longer called; false. Does
    // nothing and returns true when not started.
    bool stop(int timeoutMs = 0);
    // The same stop, on the feeder thread: returns at once. done, when given, is called once
    // with what stop() would return, on the feeder thread as the last thing it does; at once
    // on this thread when not started or when the feeder has ended already. done must not
    // destroy the publisher (hand that to its owner's thread); the destructor, stop() or
    // start() after done was called do not wait. Asked again before the feeder ended, the
    // deadline only comes nearer. start(), stop(), stopAsync() and the destructor are for one
    // thread.
    void stopAsync(int timeoutMs, std::function<void(bool allAcknowledged)> done = {});

    // "stale" or "online" on the status topic from now on: at once while connected, else once
    // connected. Any thread; kept across start() and stop().
    void setStale(bool stale);

    // The state onStatus was last called with (Connecting before that). Any thread.
    State state() const;
    // The seq of the last record acknowledged with every one before it; 0 before any.
    std::uint64_t acknowledged() const;
    // Records sent (sent again after a reconnection included).
    std::uint64_t sent() const;

    // Where a station publishing a folder keeps its position: nivrec-publish-<station>.position
    // in the folder.
    static QString positionFile(const QString& folder, const std::string& station);

  private:
    struct Private;
    std::shared_ptr<Private> m_d;
};
