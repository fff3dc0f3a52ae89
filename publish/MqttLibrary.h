#pragma once

// What every MQTT client of the program shares of libmosquitto.

#include "publish/MqttUrl.h"

struct mosquitto;

// mosquitto_lib_init() once for the process, mosquitto_lib_cleanup() at its end.
void useMqttLibrary();

// mosquitto_connect_async(), with the process's first TLS connection made alone: libmosquitto
// sets OpenSSL up on it without a lock, so two clients connecting at once (the publisher and
// the history server, a viewer's windows) would each make its global state.
int connectMqttClient(mosquitto* client, const MqttUrl& url, int keepAliveSeconds);
