/*
 * Wraps one libmosquitto handle whose callbacks are static functions that get their object back
 * through the user pointer given to mosquitto_new(). start() sets the handle up, starts the
 * network thread and only then connects. From there the callbacks lead on: onConnect() asks for
 * the subscriptions, onSubscribe() counts the answers and reports once the last is in, onMessage()
 * passes messages on. The handle is null before start() and after stop(), and request() then
 * refuses.
 */
#include "station/BrokerClient.h"

#include "publish/MqttLibrary.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <QByteArray>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int KeepAliveSeconds = 30;

} // namespace

BrokerClient::BrokerClient(BrokerSettings settings, std::string clientId,
                           std::vector<Subscription> subscriptions, Handlers handlers)
    : m_settings(std::move(settings)), m_clientId(std::move(clientId)),
      m_subscriptions(std::move(subscriptions)), m_handlers(std::move(handlers)) {}

BrokerClient::~BrokerClient() {
    stop();
}

std::string BrokerClient::user() const {
    return m_settings.url.user.empty() ? "anonymous" : m_settings.url.user;
}

bool BrokerClient::start(std::string* error) {
    useMqttLibrary();
    // The clean session flag (true) means the broker keeps no subscriptions for this client
    // between connections, so onConnect() has to subscribe every time.
    mosquitto* m = mosquitto_new(m_clientId.c_str(), true, this);
    if (!m) {
        if (error) *error = "cannot make an MQTT client";
        return false;
    }
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // A history request is a small message: it must not wait for the last answer's ACK.
    mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m, &BrokerClient::onConnect);
    mosquitto_disconnect_callback_set(m, &BrokerClient::onDisconnect);
    mosquitto_subscribe_callback_set(m, &BrokerClient::onSubscribe);
    mosquitto_message_v5_callback_set(m, &BrokerClient::onMessage);
    mosquitto_log_callback_set(m, &BrokerClient::onLog);
    mosquitto_reconnect_delay_set(m, 1, 10, true);
    int rc = setMqttLogin(m, m_settings.url, m_settings.password, m_settings.caFile);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_start(m);
    if (rc != MOSQ_ERR_SUCCESS) {
        if (error) *error = mosquitto_strerror(rc);
        // m_mosq is still null here, so a later stop() or request() finds nothing to act on.
        mosquitto_destroy(m);
        return false;
    }
    m_mosq = m;
    m_running = true;
    // A failure here (no route yet) is retried by the network thread like a lost connection.
    rc = connectMqttClient(m, m_settings.url, KeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS && m_handlers.connection)
        m_handlers.connection(false, connectFailure(rc));
    return true;
}

// The order matters: the disconnect lets the network loop end, loop_stop without force waits for
// that thread, and only then is the handle freed, when no callback can still be using it.
void BrokerClient::stop() {
    if (!m_running) return;
    m_running = false;
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
}

bool BrokerClient::request(const std::string& topic, const std::string& payload,
                           const std::string& responseTopic, const std::string& correlation) {
    if (!m_mosq) return false;
    mosquitto_property* props = nullptr;
    int rc = mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, responseTopic.c_str());
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                           static_cast<uint16_t>(correlation.size()));
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_publish_v5(m_mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                  payload.data(), 1, false, props);
    // Publishing does not take over the list, so it is freed on success and failure alike.
    mosquitto_property_free_all(&props);
    return rc == MOSQ_ERR_SUCCESS;
}

void BrokerClient::onConnect(mosquitto* m, void* self, int rc) {
    auto* c = static_cast<BrokerClient*>(self);
    if (rc != 0) {
        if (c->m_handlers.connection)
            c->m_handlers.connection(false, std::string("the broker refused the connection: ") +
                                                mosquitto_reason_string(rc));
        return;
    }
    // A connection may go before all its SUBACKs came. With two filters and one answer missing,
    // the old count of 1 would grow to 3, and two new answers would never bring it to 0.
    c->m_subacksDue = 0;
    c->m_refused.clear();
    // Each filter goes in a packet of its own and gets its own SUBACK; one the library would not
    // send is not counted, as no answer will come.
    for (const Subscription& s : c->m_subscriptions)
        if (mosquitto_subscribe(m, nullptr, s.filter.c_str(), s.qos) == MOSQ_ERR_SUCCESS)
            ++c->m_subacksDue;
    if (c->m_handlers.connection) c->m_handlers.connection(true, "connected");
}

void BrokerClient::onDisconnect(mosquitto*, void* self, int rc) {
    // Read first, because a later call may change errno before strerror() sees it.
    const int error = errno;
    auto* c = static_cast<BrokerClient*>(self);
    if (!c->m_handlers.connection) return;
    const std::string reason =
        rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(error)) : mosquitto_strerror(rc);
    c->m_handlers.connection(false, "connection lost: " + reason);
}

void BrokerClient::onSubscribe(mosquitto*, void* self, int, int count, const int* granted) {
    auto* c = static_cast<BrokerClient*>(self);
    for (int i = 0; i < count; ++i)
        if (granted[i] >= 0x80 && c->m_refused.empty())
            c->m_refused = std::string("the broker refused a subscription: ") +
                           mosquitto_reason_string(granted[i]);
    // With two filters the first answer leaves 1 and returns; the second reaches 0 and reports for
    // both.
    if (--c->m_subacksDue != 0 || !c->m_handlers.subscribed) return;
    c->m_handlers.subscribed(c->m_refused.empty(), c->m_refused);
}

void BrokerClient::onMessage(mosquitto*, void* self, const mosquitto_message* m,
                             const mosquitto_property* props) {
    auto* c = static_cast<BrokerClient*>(self);
    if (!c->m_handlers.message || !m->topic) return;
    void* data = nullptr;
    uint16_t length = 0;
    std::string correlation;
    // The library hands out an allocated copy, to be freed here. Without the property the call
    // yields nothing and correlation stays empty.
    if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &data, &length, false)) {
        correlation.assign(static_cast<const char*>(data), length);
        std::free(data);
    }
    // The payload view points into the library's message, which is freed after the callback: a
    // handler that keeps it must copy it.
    c->m_handlers.message(m->topic,
                          std::string_view(static_cast<const char*>(m->payload),
                                           static_cast<std::size_t>(m->payloadlen)),
                          correlation);
}

void BrokerClient::onLog(mosquitto*, void* self, int level, const char* text) {
    // The library's own words where no callback says what failed: TLS, name lookup.
    auto* c = static_cast<BrokerClient*>(self);
    if (level != MOSQ_LOG_ERR || !text || !c->m_handlers.connection) return;
    std::string message = text;
    if (message.rfind("Error: ", 0) == 0) message.erase(0, 7);
    c->m_handlers.connection(false, "cannot connect: " + message);
}
