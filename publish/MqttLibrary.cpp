#include "publish/MqttLibrary.h"

#include <mosquitto.h>

#include <atomic>
#include <mutex>

namespace {

struct LibraryUse {
    LibraryUse() { mosquitto_lib_init(); }
    ~LibraryUse() { mosquitto_lib_cleanup(); }
};

} // namespace

void useMqttLibrary() {
    static LibraryUse once;
}

int connectMqttClient(mosquitto* client, const MqttUrl& url, int keepAliveSeconds) {
    static std::mutex firstTls;
    static std::atomic<bool> settled{false};
    const auto connect = [&] {
        return mosquitto_connect_async(client, url.host.c_str(), url.port, keepAliveSeconds);
    };
    if (!url.tls || settled.load()) return connect();
    const std::lock_guard<std::mutex> alone(firstTls);
    const int rc = connect();
    if (rc == MOSQ_ERR_SUCCESS) settled = true;
    return rc;
}
