#pragma once

// What every MQTT client of the program shares of libmosquitto.

#include "publish/MqttUrl.h"

#include <QString>

#include <string>

struct mosquitto;

// mosquitto_lib_init() once for the process, mosquitto_lib_cleanup() at its end.
void useMqttLibrary();

// mosquitto_connect_async(), with the process's first TLS connection made alone: libmosquitto
// sets OpenSSL up on it without a lock, so two clients connecting at once (the publisher and
// the history server, a viewer's windows) would each make its global state.
int connectMqttClient(mosquitto* client, const MqttUrl& url, int keepAliveSeconds);

// The user and the password (either empty for none) and, for mqtts://, TLS against caFile, or
// the system's authorities when it is empty. libmosquitto's result.
int setMqttLogin(mosquitto* client, const MqttUrl& url, const std::string& password,
                 const QString& caFile);

// "cannot connect: <reason>" for a result of connectMqttClient(), read at once (errno).
std::string connectFailure(int rc);
