/*
 * Wraps the process-wide and per-client steps of using libmosquitto. useMqttLibrary() has to come
 * before a client is made, and setMqttLogin() before connectMqttClient(), since TLS settings count
 * only for a connection made after them.
 */
#include "publish/MqttLibrary.h"

#include <mosquitto.h>

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

struct LibraryUse {
    LibraryUse() { mosquitto_lib_init(); }
    ~LibraryUse() { mosquitto_lib_cleanup(); }
};

} // namespace

void useMqttLibrary() {
    // A function's static is built once even when threads race to it, and destroyed at exit.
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
    // Set on success only: after a failure the next TLS connection is made under the lock again.
    if (rc == MOSQ_ERR_SUCCESS) settled = true;
    return rc;
}

int setMqttLogin(mosquitto* client, const MqttUrl& url, const std::string& password,
                 const QString& caFile) {
    int rc = MOSQ_ERR_SUCCESS;
    // A password without a user still gets here, with null for the user.
    if (!url.user.empty() || !password.empty())
        rc = mosquitto_username_pw_set(client, url.user.empty() ? nullptr : url.user.c_str(),
                                       password.empty() ? nullptr : password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && url.tls) {
        const QByteArray ca = caFile.toLocal8Bit();
        rc =
            mosquitto_tls_set(client, ca.isEmpty() ? nullptr : ca.constData(),
                              ca.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
    }
    return rc;
}

// errno holds the reason only for MOSQ_ERR_ERRNO; other results have their own text.
std::string connectFailure(int rc) {
    return "cannot connect: " +
           std::string(rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
}
