#pragma once
// A subscriber on libmosquitto's network thread: subscribes its topics with QoS 1 on every connect
// and hands each message to the handler on that thread. With a persistent session (fixed client id,
// clean session off) the broker keeps what arrives while the subscriber is away.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "mqtt/mqtt_config.h"

struct mosquitto;
struct mosquitto_message;

namespace tavoline::mqtt {

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retained = false;
};

struct SubscriberSettings {
    std::string url;
    std::string clientId;
    bool persistentSession = false;
    std::vector<std::string> topics;
    std::string caFile;
    std::string username;
    std::string passwordFile;
};

class MqttSubscriber {
public:
    using Handler = std::function<void(MqttMessage&&)>;
    MqttSubscriber(const SubscriberSettings& settings, Handler handler);
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    bool connected() const;
    // How many times the broker did not have the persistent session any more on a reconnect:
    // what was published meanwhile did not wait for this subscriber.
    int sessionsLost() const;
    void stop();

private:
    static void onConnect(mosquitto*, void* self, int rc, int flags);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* m);

    Handler handler_;
    std::vector<std::string> topics_;
    mosquitto* mosq_ = nullptr;
    mutable std::mutex mutex_;
    bool connected_ = false;
    bool persistent_ = false;
    bool everConnected_ = false;
    int sessionsLost_ = 0;
};

}  // namespace tavoline::mqtt
