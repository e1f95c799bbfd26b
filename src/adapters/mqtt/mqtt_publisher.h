#pragma once
// One machine's publisher: `online`, `items` and `journal` under tavoline/v1/<plant>/<machine_id>/.
//
// The broker is talked to from libmosquitto's own network thread, which also connects and reconnects
// with backoff; update() and poll() only hand messages over and return at once, with or without a
// broker. Journal rows go out with QoS 1 in seq order from the feed, a window of them in flight; the
// acknowledged prefix is stored back into the feed from poll(), so the feed is used on the caller's
// thread only.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "mqtt/journal_feed.h"
#include "mqtt/mqtt_config.h"

struct mosquitto;

namespace tavoline::mqtt {

class MqttPublisher {
public:
    using Clock = std::chrono::system_clock;
    struct Options {
        std::chrono::seconds itemsPeriod{60};   // items go out at least this often (caller's clock)
        std::size_t window = 64;                // journal rows handed to the broker and not yet acknowledged
        int keepalive = 30;                     // seconds
        unsigned reconnectMin = 1, reconnectMax = 30;  // seconds, doubling
        std::chrono::seconds stallResend{15};   // in-flight rows without progress are handed over again
        std::chrono::milliseconds stopWait{2000};  // how long a clean stop waits for its last messages
    };

    // Reads the password file (throws std::runtime_error when it cannot) and starts connecting.
    MqttPublisher(const MqttConfig& config, JournalFeed& journal, Options options);
    MqttPublisher(const MqttConfig& config, JournalFeed& journal) : MqttPublisher(config, journal, Options{}) {}
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // The machine's items (the due list's entries) and link state at `now`: published retained when
    // they changed or the period has passed, and after every reconnect. Also polls the journal.
    void update(nlohmann::json items, nlohmann::json link, Clock::time_point now);
    // Stores the acknowledged journal prefix and hands the next journal rows over.
    void poll();
    // Hands the journal's rows over until every one is acknowledged, for at most `limit`. Returns
    // false at once when the broker is known to be unreachable (an attempt failed and none has
    // succeeded since), so a stop during an outage costs nothing; the rows wait in the journal.
    bool drain(std::chrono::milliseconds limit);
    // Clean stop: the last items, then `online` false, waited for at most stopWait; then disconnects.
    void stop();

    bool connected() const;
    // The highest seq acknowledged together with every row before it.
    std::int64_t ackedSeq() const;
    std::string topic(const std::string& leaf) const { return base_ + leaf; }

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    void publishItemsLocked();
    int publishLocked(const std::string& topic, const std::string& payload, bool retain, int qos);

    JournalFeed& journal_;
    Options options_;
    std::string base_;
    mosquitto* mosq_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool connected_ = false;
    bool attemptFailed_ = false;  // the last connection attempt or connection ended without success
    bool stopped_ = false;

    bool haveItems_ = false;
    nlohmann::json items_, link_;
    Clock::time_point itemsTime_{}, itemsSentAt_{};
    bool itemsSent_ = false;

    struct InFlight {
        int mid;
        bool acked;
    };
    std::map<std::int64_t, InFlight> inflight_;  // by seq
    std::map<int, std::int64_t> seqOfMid_;
    std::int64_t sentSeq_ = 0, ackedSeq_ = 0, storedSeq_ = 0;
    std::chrono::steady_clock::time_point progressAt_{};
    std::set<int> finalMids_;
};

}  // namespace tavoline::mqtt
