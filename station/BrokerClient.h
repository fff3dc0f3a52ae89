#pragma once

#include "station/StationUrl.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct mosquitto;

// One MQTT 5 client of a viewer, over libmosquitto, its network on libmosquitto's own thread.
// It connects again by itself (1 s, doubling up to 10 s) after the broker went away, and
// subscribes again each time. Every handler runs on the network thread, in the order things
// happened; none may call stop() or the destructor.
class BrokerClient {
  public:
    struct Handlers {
        // Connected (subscriptions asked for), or not, with why.
        std::function<void(bool connected, const std::string& why)> connection;
        // Every subscription of a connection granted; false with why when one was refused.
        std::function<void(bool granted, const std::string& why)> subscribed;
        // A message: its topic, payload and correlation data (empty when none).
        std::function<void(std::string_view topic, std::string_view payload,
                           std::string_view correlation)>
            message;
    };
    struct Subscription {
        std::string filter;
        int qos;
    };

    BrokerClient(BrokerSettings settings, std::string clientId,
                 std::vector<Subscription> subscriptions, Handlers handlers);
    ~BrokerClient(); // stop()
    BrokerClient(const BrokerClient&) = delete;
    BrokerClient& operator=(const BrokerClient&) = delete;

    // Starts connecting. False with *error when the client cannot be made (a CA file that
    // cannot be read): nothing runs then.
    bool start(std::string* error);
    // Disconnects and waits for the network thread to end. Any thread but the network's.
    void stop();

    // Publishes QoS 1, not retained, with a Response Topic and Correlation Data: a request.
    // False while not connected. Any thread.
    bool request(const std::string& topic, const std::string& payload,
                 const std::string& responseTopic, const std::string& correlation);

    // The user the broker knows this client as, "anonymous" without one.
    std::string user() const;

  private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void onMessage(mosquitto*, void* self, const struct mosquitto_message* m,
                          const struct mqtt5__property* props);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    BrokerSettings m_settings;
    std::string m_clientId;
    std::vector<Subscription> m_subscriptions;
    Handlers m_handlers;
    mosquitto* m_mosq = nullptr;
    bool m_running = false;
    // The network thread's: SUBACKs still due on this connection, and the first refusal.
    int m_subacksDue = 0;
    std::string m_refused;
};
