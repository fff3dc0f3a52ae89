#pragma once

// One MQTT client of the program, over libmosquitto, on a network thread this class owns: the
// publisher, the history server and the viewer's clients each hold one.
//
// The thread runs libmosquitto's loop a short step at a time, so connecting,
// reconnecting and stopping are ours, not the library's: each connection is a new client (an
// epoch: nothing of an old one is sent again behind the owner's back), made again after a failure
// 1 s later, the delay doubling up to 30 s and back to 1 s once the broker takes one; an attempt
// the broker does not answer within 15 s is given up. Each connection logs in, sets the will,
// and subscribes to every subscription again. stop() returns within WorkerThread::StopBoundMs
// whatever the broker or the network does: a thread still in a name lookup is let go and ends
// by itself.
//
// Handlers run on the network thread, one at a time, in the order things happened; never after
// stop() returned. They must be quick (note and wake) and may call publish(), never stop() or
// the destructor.

#include "wire/BrokerSettings.h"
#include "wire/WorkerThread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class MqttConnection {
  public:
    enum class Protocol { V311, V5 };
    struct Subscription {
        std::string filter;
        int qos = 1;
    };
    struct Will {
        std::string topic;
        std::string payload;
        bool retain = true; // QoS 1
    };
    struct Options {
        BrokerSettings broker;
        std::string clientId;
        Protocol protocol = Protocol::V5;
        std::vector<Subscription> subscriptions;
        std::optional<Will> will;
        unsigned maxInflight = 20; // QoS 1 messages sent and not yet acknowledged
        int niceness = 0;          // the network thread's, where the system lets it
        std::string name;          // the thread's, for the watchdog: "MQTT <clientId>" when empty
    };
    // A message received: views valid during the handler's call.
    struct Message {
        std::string_view topic;
        std::string_view payload;
        std::string_view correlation;   // MQTT 5 Correlation Data; empty when none
        std::string_view responseTopic; // MQTT 5 Response Topic; empty when none
    };
    // MQTT 5 properties of a publish().
    struct Properties {
        std::string_view responseTopic; // empty: none
        std::string_view correlation;   // empty: none; at most 65535 bytes
    };
    struct Handlers {
        // The broker took connection epoch; its subscriptions are asked for.
        std::function<void(std::uint64_t epoch)> connected;
        // Every subscription of the epoch answered: granted, or not with why.
        std::function<void(std::uint64_t epoch, bool granted, const std::string& why)> subscribed;
        // Attempt or connection epoch ended, and why ("cannot connect: Connection refused",
        // "connection lost: ...", "the broker refused the connection: ...", "TLS: ...", "no
        // answer from the broker"). Once per epoch; not for stop().
        std::function<void(std::uint64_t epoch, const std::string& why)> disconnected;
        std::function<void(const Message& message)> message;
        // The broker acknowledged the QoS 1 message mid of epoch.
        std::function<void(std::uint64_t epoch, int mid)> acknowledged;
    };
    static constexpr std::uint64_t AnyEpoch = 0;

    MqttConnection(Options options, Handlers handlers);
    ~MqttConnection(); // stop()
    MqttConnection(const MqttConnection&) = delete;
    MqttConnection& operator=(const MqttConnection&) = delete;

    // Starts the network thread. False with *error, nothing running, for a CA file that cannot
    // be read. Connection failures are no error: they go to the handlers, and are retried.
    bool start(std::string* error);
    // Disconnects (a clean DISCONNECT when connected: the broker keeps the will to itself) and
    // ends the thread, within WorkerThread::StopBoundMs. Not from a handler; not from two
    // threads at once. publish() from another thread meanwhile is safe (and refused).
    void stop();

    // Sends a message on connection epoch (AnyEpoch: the current one), QoS 0 or 1. False, nothing
    // sent, while that connection is not up (the broker has not taken it, or it ended). *mid,
    // when given, is what acknowledged() will name. Any thread; never waits on the network.
    bool publish(std::uint64_t epoch, const std::string& topic, std::string_view payload, int qos,
                 bool retain, int* mid = nullptr, const Properties* properties = nullptr);

    const Options& options() const;

  private:
    struct Core;
    std::shared_ptr<Core> m_core;
    WorkerThread m_thread;
    bool m_letGo = false; // the last stop let the thread go
};
