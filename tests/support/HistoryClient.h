#pragma once

// A viewer's side of the history protocol for tests and benchmarks: an MQTT 5 client that asks
// a station for its records (nivrec/<station>/history, a Response Topic, Correlation Data) and
// collects the answers on nivrec-reply/<user or "anonymous">/<client id>.

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testsupport {

// One answer: its header line and its record lines, as they came.
struct HistoryAnswer {
    std::string header;
    std::vector<std::string> records;

    QJsonObject headerObject() const {
        return QJsonDocument::fromJson(QByteArray::fromStdString(header)).object();
    }
    // A number in the header ("from", "count", "next", "newest"); -1 when it has none.
    std::int64_t field(const char* name) const {
        const QJsonValue v = headerObject().value(QLatin1String(name));
        return v.isDouble() ? static_cast<std::int64_t>(v.toDouble()) : -1;
    }
    bool isError() const { return headerObject().contains(QLatin1String("error")); }
    // "gone":[A,B], when the header has it.
    std::optional<std::pair<std::int64_t, std::int64_t>> gone() const {
        const QJsonArray a = headerObject().value(QLatin1String("gone")).toArray();
        if (a.size() != 2) return std::nullopt;
        return std::make_pair(static_cast<std::int64_t>(a.at(0).toDouble()),
                              static_cast<std::int64_t>(a.at(1).toDouble()));
    }
};

class HistoryClient {
  public:
    // Connects (as user, when given) and subscribes to its reply topic; throws when that does
    // not happen within 10 s.
    explicit HistoryClient(int port, const std::string& user = {}, const std::string& password = {},
                           const std::string& host = "127.0.0.1") {
        mosquitto_lib_init();
        static int instances = 0;
        m_id = "nivrec-viewer-" + std::to_string(::getpid()) + "-" + std::to_string(++instances);
        m_replyTopic =
            "nivrec-reply/" + (user.empty() ? std::string("anonymous") : user) + "/" + m_id;
        m_mosq = mosquitto_new(m_id.c_str(), true, this);
        mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1); // a request goes out at once
        mosquitto_connect_v5_callback_set(
            m_mosq, [](mosquitto* m, void* self, int rc, int, const mosquitto_property*) {
                auto* c = static_cast<HistoryClient*>(self);
                if (rc == 0)
                    mosquitto_subscribe_v5(m, nullptr, c->m_replyTopic.c_str(), 1, 0, nullptr);
            });
        mosquitto_subscribe_v5_callback_set(m_mosq,
                                            [](mosquitto*, void* self, int, int count,
                                               const int* granted, const mosquitto_property*) {
                                                auto* c = static_cast<HistoryClient*>(self);
                                                const std::lock_guard<std::mutex> guard(c->m_mutex);
                                                c->m_subscribed = count > 0 && granted[0] <= 2;
                                                c->m_changed.notify_all();
                                            });
        mosquitto_publish_v5_callback_set(
            m_mosq, [](mosquitto*, void* self, int mid, int rc, const mosquitto_property*) {
                auto* c = static_cast<HistoryClient*>(self);
                const std::lock_guard<std::mutex> guard(c->m_mutex);
                c->m_acks[mid] = rc;
                c->m_changed.notify_all();
            });
        mosquitto_message_v5_callback_set(m_mosq, [](mosquitto*, void* self,
                                                     const mosquitto_message* m,
                                                     const mosquitto_property* properties) {
            auto* c = static_cast<HistoryClient*>(self);
            std::string correlation;
            void* data = nullptr;
            std::uint16_t length = 0;
            if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &data,
                                               &length, false)) {
                correlation.assign(static_cast<const char*>(data), length);
                std::free(data);
            }
            const std::lock_guard<std::mutex> guard(c->m_mutex);
            ++c->m_received;
            c->m_answers[correlation].emplace_back(static_cast<const char*>(m->payload),
                                                   static_cast<std::size_t>(m->payloadlen));
            c->m_changed.notify_all();
        });
        if (!user.empty()) mosquitto_username_pw_set(m_mosq, user.c_str(), password.c_str());
        mosquitto_loop_start(m_mosq);
        mosquitto_connect_async(m_mosq, host.c_str(), port, 30);
        std::unique_lock<std::mutex> guard(m_mutex);
        if (!m_changed.wait_for(guard, std::chrono::seconds(10), [this] { return m_subscribed; }))
            throw std::runtime_error("the history client could not subscribe to its replies");
    }
    ~HistoryClient() { disconnect(); }
    HistoryClient(const HistoryClient&) = delete;
    HistoryClient& operator=(const HistoryClient&) = delete;

    const std::string& replyTopic() const { return m_replyTopic; }
    // Answers received so far, to every request.
    std::size_t answersReceived() {
        const std::lock_guard<std::mutex> guard(m_mutex);
        return m_received;
    }
    const std::string& clientId() const { return m_id; }

    // Sends a request and returns its correlation data ("" sends none).
    std::string send(const std::string& station, const std::string& payload,
                     std::optional<std::string> correlation = std::nullopt) {
        const std::string c = correlation ? *correlation : std::to_string(++m_requests);
        mosquitto_property* properties = nullptr;
        mosquitto_property_add_string(&properties, MQTT_PROP_RESPONSE_TOPIC, m_replyTopic.c_str());
        if (!c.empty())
            mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA, c.data(),
                                          static_cast<std::uint16_t>(c.size()));
        const std::string topic = "nivrec/" + station + "/history";
        int mid = 0;
        mosquitto_publish_v5(m_mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), 1, false, properties);
        {
            const std::lock_guard<std::mutex> guard(m_mutex);
            m_sent.push_back(mid);
        }
        mosquitto_property_free_all(&properties);
        return c;
    }
    // The answer to the request with this correlation data, or nullopt after timeoutMs.
    std::optional<HistoryAnswer> wait(const std::string& correlation, int timeoutMs = 20000) {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (!m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                [&] { return !m_answers[correlation].empty(); }))
            return std::nullopt;
        std::string payload = std::move(m_answers[correlation].front());
        m_answers[correlation].erase(m_answers[correlation].begin());
        guard.unlock();
        HistoryAnswer answer;
        std::size_t at = payload.find('\n');
        answer.header = payload.substr(0, at);
        while (at != std::string::npos) {
            const std::size_t next = payload.find('\n', at + 1);
            answer.records.push_back(payload.substr(
                at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
            at = next;
        }
        return answer;
    }
    std::optional<HistoryAnswer> request(const std::string& station, const std::string& payload,
                                         int timeoutMs = 20000) {
        return wait(send(station, payload), timeoutMs);
    }
    // Every record from seq from on (to the newest the station has, or to), page after page;
    // the answers' headers go to headers when given. Empty-handed at a timeout.
    std::vector<std::string> fetch(const std::string& station, std::int64_t from,
                                   std::optional<std::int64_t> to = std::nullopt, int max = 0,
                                   std::vector<std::string>* headers = nullptr) {
        std::vector<std::string> records;
        for (;;) {
            std::string payload = "{\"from\":" + std::to_string(from);
            if (to) payload += ",\"to\":" + std::to_string(*to);
            if (max > 0) payload += ",\"max\":" + std::to_string(max);
            payload += "}";
            const std::optional<HistoryAnswer> answer = request(station, payload);
            if (!answer || answer->isError()) return {};
            if (headers) headers->push_back(answer->header);
            records.insert(records.end(), answer->records.begin(), answer->records.end());
            const std::int64_t next = answer->field("next");
            if (answer->records.empty() || next > answer->field("newest") || (to && next > *to))
                return records;
            from = next;
        }
    }

    // Publishes payload QoS 1 to topic and waits for the broker's acknowledgement: its reason
    // code (0 taken, 0x87 not authorised, ...), or -1 when none came.
    int publish(const std::string& topic, const std::string& payload, int timeoutMs = 10000) {
        int mid = 0;
        if (mosquitto_publish_v5(m_mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                 payload.data(), 1, false, nullptr) != MOSQ_ERR_SUCCESS)
            return -1;
        std::unique_lock<std::mutex> guard(m_mutex);
        if (!m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                [&] { return m_acks.count(mid) > 0; }))
            return -1;
        return m_acks[mid];
    }

    // Waits until the broker has taken every request sent so far; false after timeoutMs.
    bool allSent(int timeoutMs = 10000) {
        std::unique_lock<std::mutex> guard(m_mutex);
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            for (const int mid : m_sent)
                if (m_acks.count(mid) == 0) return false;
            return true;
        });
    }

    // Goes away at once, whatever is on its way to it.
    void disconnect() {
        if (!m_mosq) return;
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }

  private:
    std::string m_id;
    std::string m_replyTopic;
    mosquitto* m_mosq = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_subscribed = false;
    int m_requests = 0;
    std::size_t m_received = 0;
    std::map<std::string, std::vector<std::string>> m_answers;
    std::map<int, int> m_acks;
    std::vector<int> m_sent;
};

} // namespace testsupport
