#include "mqtt/mqtt_subscriber.h"

#include <mosquitto.h>

#include <stdexcept>

#include "mqtt/mosquitto_init.h"

namespace tavoline::mqtt {

MqttSubscriber::MqttSubscriber(const SubscriberSettings& s, Handler handler)
    : handler_(std::move(handler)), topics_(s.topics), persistent_(s.persistentSession) {
    const BrokerAddress broker = parseBrokerUrl(s.url);
    std::string password;
    if (!s.passwordFile.empty()) password = readSecretFile(s.passwordFile);
    ensureMosquittoLib();
    mosq_ = mosquitto_new(s.clientId.empty() ? nullptr : s.clientId.c_str(), !s.persistentSession, this);
    if (!mosq_) throw std::runtime_error("cannot create an MQTT client");
    const auto fail = [&](const char* what) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
        throw std::runtime_error(what);
    };
    if (const char* problem = configureClient(mosq_, broker.tls, s.username, password, s.caFile)) fail(problem);
    mosquitto_connect_with_flags_callback_set(mosq_, &MqttSubscriber::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttSubscriber::onDisconnect);
    mosquitto_message_callback_set(mosq_, &MqttSubscriber::onMessage);
    mosquitto_reconnect_delay_set(mosq_, 1, 10, true);
    if (mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) fail("cannot start the MQTT network thread");
    mosquitto_connect_async(mosq_, broker.host.c_str(), broker.port, 30);
}

MqttSubscriber::~MqttSubscriber() { stop(); }

void MqttSubscriber::onConnect(mosquitto* m, void* self, int rc, int flags) {
    auto* s = static_cast<MqttSubscriber*>(self);
    if (rc != 0) return;
    for (const std::string& t : s->topics_) mosquitto_subscribe(m, nullptr, t.c_str(), 1);
    std::lock_guard lock(s->mutex_);
    s->connected_ = true;
    const bool sessionPresent = (flags & 1) != 0;
    if (s->persistent_ && s->everConnected_ && !sessionPresent) ++s->sessionsLost_;
    s->everConnected_ = true;
}

int MqttSubscriber::sessionsLost() const {
    std::lock_guard lock(mutex_);
    return sessionsLost_;
}

void MqttSubscriber::onDisconnect(mosquitto*, void* self, int) {
    auto* s = static_cast<MqttSubscriber*>(self);
    std::lock_guard lock(s->mutex_);
    s->connected_ = false;
}

void MqttSubscriber::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto* s = static_cast<MqttSubscriber*>(self);
    MqttMessage msg;
    msg.topic = m->topic ? m->topic : "";
    if (m->payload && m->payloadlen > 0)
        msg.payload.assign(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen));
    msg.retained = m->retain;
    s->handler_(std::move(msg));
}

bool MqttSubscriber::connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

void MqttSubscriber::stop() {
    if (!mosq_) return;
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
}

}  // namespace tavoline::mqtt
