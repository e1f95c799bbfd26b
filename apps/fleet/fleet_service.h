#pragma once
// The plant view: subscribes to every machine's topics, keeps them in the fleet database and serves
// the due list, the journal and a live page over HTTP. Read-only.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mqtt/mqtt_subscriber.h"
#include "event_hub.h"
#include "fleet_store.h"

namespace httplib {
class Server;
}

namespace tavoline::fleet {

struct FleetOptions {
    std::string broker;            // mqtt://HOST:PORT or mqtts://
    std::string caFile, username, passwordFile;
    std::string clientId = "tavoline-fleet";
    std::string listenHost = "127.0.0.1";
    int listenPort = 8080;         // 0: any free port
    std::string db;
    int dbBusyMs = 5000;           // how long a write waits for another holder of the database
    std::string token;             // empty: no token asked
    std::chrono::seconds staleAfter{180};  // a machine not heard from for this long counts as offline
};

class FleetService {
public:
    explicit FleetService(FleetOptions options);
    ~FleetService();
    FleetService(const FleetService&) = delete;
    FleetService& operator=(const FleetService&) = delete;

    // Opens the database, binds the listening socket and starts; throws std::runtime_error on failure.
    void start();
    void stop();
    int port() const { return port_; }
    bool brokerConnected() const;
    // Reconnects on which the broker no longer had the fleet's session (see MqttSubscriber).
    int sessionsLost() const { return subscriber_ ? subscriber_->sessionsLost() : 0; }
    std::size_t eventStreams() const { return hub_.streams(); }

private:
    void ingestLoop();
    void apply(std::vector<mqtt::MqttMessage>& batch);
    void sweep();
    Liveness liveness() const;
    void routes();

    FleetOptions options_;
    std::unique_ptr<FleetStore> store_;
    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<mqtt::MqttSubscriber> subscriber_;
    EventHub hub_;
    int port_ = 0;
    std::thread httpThread_, ingestThread_;

    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::vector<mqtt::MqttMessage> queue_;
    bool stopping_ = false;
    bool started_ = false;

    std::map<std::string, bool> shownOnline_;  // ingest thread only: what the page was last told
    std::chrono::steady_clock::time_point lastSweep_{};
    int sessionsLostTold_ = 0;
};

// True when `given` equals `token`, in time independent of where they differ.
bool tokenMatches(const std::string& given, const std::string& token);

}  // namespace tavoline::fleet
