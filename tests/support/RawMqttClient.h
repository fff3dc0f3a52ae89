#pragma once

// A bare MQTT 5 client for tests that play someone else on a shared broker: it publishes
// anything anywhere (with a Response Topic and Correlation Data when given, retained or not) and
// collects what it subscribes to with those properties. An optional handler sees each message on
// the network thread as it comes (and may publish from there), for a client that answers.

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace testsupport {

// How a message goes out.
struct PublishProperties {
    std::string responseTopic; // empty: none
    std::string correlation;   // empty: none
    bool retain = false;
};

class RawMqttClient {
  public:
    struct Message {
        std::string topic;
        std::string payload;
        std::string responseTopic; // empty: none
        std::string correlation;   // empty: none
        bool retained = false;
    };
    using Properties = PublishProperties;
    using Handler = std::function<void(RawMqttClient& self, const Message& m)>;

    // Connects (as user, when given) and waits for the broker's answer; throws when refused or
    // when none comes within 10 s.
    explicit RawMqttClient(int port, const std::string& user = {},
                           const std::string& password = {}) {
        mosquitto_lib_init();
        static int instances = 0;
        const std::string id =
            "nivrec-raw-" + std::to_string(::getpid()) + "-" + std::to_string(++instances);
        m_mosq = mosquitto_new(id.c_str(), true, this);
        mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_connect_v5_callback_set(
            m_mosq, [](mosquitto*, void* self, int rc, int, const mosquitto_property*) {
                auto* c = static_cast<RawMqttClient*>(self);
                const std::lock_guard<std::mutex> guard(c->m_mutex);
                c->m_connack = rc;
                c->m_changed.notify_all();
            });
        mosquitto_subscribe_v5_callback_set(m_mosq,
                                            [](mosquitto*, void* self, int mid, int count,
                                               const int* granted, const mosquitto_property*) {
                                                auto* c = static_cast<RawMqttClient*>(self);
                                                const std::lock_guard<std::mutex> guard(c->m_mutex);
                                                c->m_acks[mid] = count > 0 ? granted[0] : 0x80;
                                                c->m_changed.notify_all();
                                            });
        mosquitto_publish_v5_callback_set(
            m_mosq, [](mosquitto*, void* self, int mid, int rc, const mosquitto_property*) {
                auto* c = static_cast<RawMqttClient*>(self);
                const std::lock_guard<std::mutex> guard(c->m_mutex);
                c->m_acks[mid] = rc;
                c->m_changed.notify_all();
            });
        mosquitto_message_v5_callback_set(m_mosq, [](mosquitto*, void* self,
                                                     const mosquitto_message* m,
                                                     const mosquitto_property* properties) {
            auto* c = static_cast<RawMqttClient*>(self);
            Message message;
            message.topic = m->topic;
            message.payload.assign(static_cast<const char*>(m->payload),
                                   static_cast<std::size_t>(m->payloadlen));
            message.retained = m->retain;
            char* topic = nullptr;
            if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &topic,
                                               false)) {
                message.responseTopic = topic;
                std::free(topic);
            }
            void* data = nullptr;
            std::uint16_t length = 0;
            if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &data,
                                               &length, false)) {
                message.correlation.assign(static_cast<const char*>(data), length);
                std::free(data);
            }
            if (c->m_handler) c->m_handler(*c, message);
            const std::lock_guard<std::mutex> guard(c->m_mutex);
            c->m_messages.push_back(std::move(message));
            c->m_changed.notify_all();
        });
        if (!user.empty()) mosquitto_username_pw_set(m_mosq, user.c_str(), password.c_str());
        mosquitto_loop_start(m_mosq);
        mosquitto_connect_async(m_mosq, "127.0.0.1", port, 30);
        std::unique_lock<std::mutex> guard(m_mutex);
        if (!m_changed.wait_for(guard, std::chrono::seconds(10), [this] { return m_connack >= 0; }))
            throw std::runtime_error("the raw client got no answer from the broker");
        if (m_connack != 0) throw std::runtime_error("the broker refused the raw client");
    }
    ~RawMqttClient() {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
        mosquitto_destroy(m_mosq);
    }
    RawMqttClient(const RawMqttClient&) = delete;
    RawMqttClient& operator=(const RawMqttClient&) = delete;

    // Before subscribe(): called for each message on the network thread.
    void onMessage(Handler handler) { m_handler = std::move(handler); }

    // Subscribes at QoS 1 and waits for the grant: true when granted.
    bool subscribe(const std::string& filter) {
        int mid = 0;
        if (mosquitto_subscribe_v5(m_mosq, &mid, filter.c_str(), 1, 0, nullptr) != MOSQ_ERR_SUCCESS)
            return false;
        return waitForAck(mid) <= 2;
    }

    // Publishes QoS 1 and returns at once: the message id, -1 when it could not be sent.
    int send(const std::string& topic, const std::string& payload, const Properties& p = {}) {
        mosquitto_property* properties = nullptr;
        if (!p.responseTopic.empty())
            mosquitto_property_add_string(&properties, MQTT_PROP_RESPONSE_TOPIC,
                                          p.responseTopic.c_str());
        if (!p.correlation.empty())
            mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA,
                                          p.correlation.data(),
                                          static_cast<std::uint16_t>(p.correlation.size()));
        int mid = 0;
        const int rc =
            mosquitto_publish_v5(m_mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                 payload.data(), 1, p.retain, properties);
        mosquitto_property_free_all(&properties);
        return rc == MOSQ_ERR_SUCCESS ? mid : -1;
    }
    // Publishes QoS 1 and waits for the broker's acknowledgement: true when it took the message
    // (a reason code below 0x80: "no matching subscribers" included).
    bool publish(const std::string& topic, const std::string& payload, const Properties& p = {}) {
        const int mid = send(topic, payload, p);
        const int reason = mid < 0 ? -1 : waitForAck(mid);
        return reason >= 0 && reason < 0x80;
    }

    std::vector<Message> messages() const {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_messages;
    }
    // Waits until done(messages) holds; false when timeoutMs passed first.
    bool wait(const std::function<bool(const std::vector<Message>&)>& done, int timeoutMs) {
        std::unique_lock<std::mutex> guard(m_mutex);
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                  [&] { return done(m_messages); });
    }

  private:
    int waitForAck(int mid, int timeoutMs = 20000) {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (!m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                [&] { return m_acks.count(mid) > 0; }))
            return -1;
        return m_acks[mid];
    }

    mosquitto* m_mosq = nullptr;
    Handler m_handler;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_connack = -1;
    std::map<int, int> m_acks;
    std::vector<Message> m_messages;
};

} // namespace testsupport
