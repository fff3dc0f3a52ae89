#pragma once

#include "MqttUrl.h"
#include "PublishPosition.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct PublisherOptions {
    MqttUrl url;
    std::string password; // empty: none. Never logged or shown.
    QString caFile;       // mqtts: empty means the system's certificate authorities
    std::string station;  // topics nivrec/<station>/records and nivrec/<station>/status
    QString folder;       // the recordings to publish
    QString positionFile; // the last acknowledged record, kept across restarts
    int window = 1000;    // records sent and not yet acknowledged, at most
};

// Publishes every record of a recordings folder to an MQTT broker, QoS 1, read back from the
// recording files (BacklogReader.h), so records wait on the disk, never in memory, while the
// broker cannot be reached, and are sent in order, before newer ones, when it returns.
//
// Two threads of its own do the work: libmosquitto's network thread and a feeder that reads the
// files and hands records to it, at most window at a time. The last record the broker
// acknowledged (with every one before it) is the position: saved to the position file at most
// once a second, at stop(), and read at start(); without one, publishing starts with the
// records recorded after start(). On each new connection the feeder goes back to the position,
// so records in flight when a connection was lost are sent again: a consumer sees some
// records twice (QoS 1 allows that; seq tells them apart), never a gap.
//
// Status: "online" retained on nivrec/<station>/status once connected; the broker publishes
// the last will "offline" retained when the connection is lost; stop() publishes "offline".
// Reconnects by itself, waiting 1 s, doubling up to 30 s.
class Publisher {
  public:
    enum class State { Connecting, Connected, Disconnected };
    // From the publisher's threads: on every change of state, and on each new problem (a
    // refused connection, a TLS failure, a position file not written) with its text.
    using StatusFn = std::function<void(State state, const std::string& message)>;

    explicit Publisher(PublisherOptions options, StatusFn onStatus = {});
    // stop().
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Reads the position and starts connecting. False with *error set when the client cannot
    // be set up (a CA file that cannot be read, a broken position file): nothing runs then.
    bool start(std::string* error);
    // Waits at most timeoutMs until every record in the folder now is acknowledged (false
    // when not: not connected, or the time ran out), then publishes "offline", disconnects and
    // saves the position. Does nothing when not started.
    bool stop(int timeoutMs = 0);

    State state() const;
    // The seq of the last record acknowledged with every one before it; 0 before any.
    std::uint64_t acknowledged() const;
    // Records sent (sent again after a reconnection included).
    std::uint64_t sent() const;

    // The topics for a station.
    static std::string recordsTopic(const std::string& station);
    static std::string statusTopic(const std::string& station);
    // Whether a station name can be a topic level: not empty, at most 100 bytes, no '/', '+',
    // '#' or control byte.
    static bool validStation(const std::string& station);

  private:
    struct Private;
    std::unique_ptr<Private> m_d;
};
