#include "mqtt/mqtt_publisher.h"

#include <mosquitto.h>

#include <stdexcept>

#include "mqtt/mosquitto_init.h"

namespace tavoline::mqtt {

MqttPublisher::MqttPublisher(const MqttConfig& config, JournalFeed& journal, Options options)
    : journal_(journal), options_(options) {
    if (!isTopicLevel(config.plant) || !isTopicLevel(config.machineId))
        throw std::invalid_argument("plant and machine id must each be one topic level");
    const BrokerAddress broker = parseBrokerUrl(config.url);
    base_ = "tavoline/v1/" + config.plant + "/" + config.machineId + "/";
    std::string password;
    if (!config.passwordFile.empty()) password = readSecretFile(config.passwordFile);

    ensureMosquittoLib();
    const std::string clientId = "tavoline-" + config.plant + "-" + config.machineId;
    mosq_ = mosquitto_new(clientId.c_str(), true, this);
    if (!mosq_) throw std::runtime_error("cannot create an MQTT client");
    const auto fail = [&](const char* what) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
        throw std::runtime_error(what);
    };
    const std::string onlineTopic = topic("online");
    if (mosquitto_will_set(mosq_, onlineTopic.c_str(), 5, "false", 1, true) != MOSQ_ERR_SUCCESS)
        fail("cannot set the MQTT will");
    if (const char* problem = configureClient(mosq_, broker.tls, config.username, password, config.caFile)) fail(problem);
    mosquitto_connect_callback_set(mosq_, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttPublisher::onPublish);
    mosquitto_reconnect_delay_set(mosq_, options_.reconnectMin, options_.reconnectMax, true);
    {
        std::lock_guard lock(mutex_);
        sentSeq_ = ackedSeq_ = storedSeq_ = journal_.ackedSeq();
    }
    if (mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) fail("cannot start the MQTT network thread");
    // A refused or unreachable broker is retried by the network thread with backoff.
    mosquitto_connect_async(mosq_, broker.host.c_str(), broker.port, options_.keepalive);
}

MqttPublisher::~MqttPublisher() { stop(); }

void MqttPublisher::onConnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->mutex_);
    if (rc != 0) {
        p->attemptFailed_ = true;
        p->changed_.notify_all();
        return;
    }
    p->connected_ = true;
    p->attemptFailed_ = false;
    p->progressAt_ = std::chrono::steady_clock::now();
    p->publishLocked(p->topic("online"), "true", true, 1);
    if (p->haveItems_) p->publishItemsLocked();
    p->changed_.notify_all();
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->mutex_);
    p->connected_ = false;
    p->attemptFailed_ = true;
    p->changed_.notify_all();
}

void MqttPublisher::onPublish(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->mutex_);
    p->finalMids_.erase(mid);
    const auto m = p->seqOfMid_.find(mid);
    if (m != p->seqOfMid_.end()) {
        const auto f = p->inflight_.find(m->second);
        if (f != p->inflight_.end() && f->second.mid == mid) f->second.acked = true;
        p->seqOfMid_.erase(m);
        // Only the prefix counts: a row acknowledged out of order waits for those before it.
        while (!p->inflight_.empty() && p->inflight_.begin()->second.acked) {
            p->ackedSeq_ = p->inflight_.begin()->first;
            p->inflight_.erase(p->inflight_.begin());
        }
        p->progressAt_ = std::chrono::steady_clock::now();
    }
    p->changed_.notify_all();
}

int MqttPublisher::publishLocked(const std::string& t, const std::string& payload, bool retain, int qos) {
    int mid = 0;
    const int rc = mosquitto_publish(mosq_, &mid, t.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

void MqttPublisher::publishItemsLocked() {
    const nlohmann::json payload = {{"time", isoTime(itemsTime_)}, {"link", link_}, {"items", items_}};
    // QoS 0: the retained copy is the state, and it is sent again after every reconnect; QoS 1 would
    // fill an absent subscriber's queue with stale states, crowding out journal rows.
    if (publishLocked(topic("items"), payload.dump(), true, 0) >= 0) {
        itemsSent_ = true;
        itemsSentAt_ = itemsTime_;
    }
}

void MqttPublisher::update(nlohmann::json items, nlohmann::json link, Clock::time_point now) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        const bool changed = !haveItems_ || items != items_ || link != link_;
        items_ = std::move(items);
        link_ = std::move(link);
        itemsTime_ = now;
        haveItems_ = true;
        if (changed) itemsSent_ = false;
        if (connected_ && (!itemsSent_ || now - itemsSentAt_ >= options_.itemsPeriod)) publishItemsLocked();
    }
    poll();
}

void MqttPublisher::poll() {
    std::unique_lock lock(mutex_);
    if (stopped_) return;
    if (ackedSeq_ > storedSeq_) {
        const std::int64_t seq = ackedSeq_;
        lock.unlock();
        journal_.storeAckedSeq(seq);
        lock.lock();
        storedSeq_ = seq;
    }
    if (!connected_) return;
    // The library resends what was in flight when a connection broke; should a PUBACK still never
    // come, the rows are handed over once more (the fleet drops repeats by seq).
    if (!inflight_.empty() && std::chrono::steady_clock::now() - progressAt_ > options_.stallResend) {
        inflight_.clear();
        seqOfMid_.clear();
        sentSeq_ = ackedSeq_;
        progressAt_ = std::chrono::steady_clock::now();
    }
    if (inflight_.size() >= options_.window) return;
    const std::size_t room = options_.window - inflight_.size();
    const std::int64_t after = sentSeq_;
    lock.unlock();
    const std::vector<nlohmann::json> rows = journal_.rowsAfter(after, room);
    lock.lock();
    if (sentSeq_ != after || !connected_) return;  // another poll went first or the link dropped
    for (const nlohmann::json& row : rows) {
        const std::int64_t seq = row.value("seq", std::int64_t{0});
        if (seq <= sentSeq_) continue;
        const int mid = publishLocked(topic("journal"), row.dump(), false, 1);
        if (mid < 0) break;
        if (inflight_.empty()) progressAt_ = std::chrono::steady_clock::now();
        inflight_[seq] = {mid, false};
        seqOfMid_[mid] = seq;
        sentSeq_ = seq;
    }
}

bool MqttPublisher::drain(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        poll();
        std::unique_lock lock(mutex_);
        if (stopped_) return false;
        if (connected_ && inflight_.empty()) {
            const std::int64_t after = sentSeq_;
            lock.unlock();
            if (journal_.rowsAfter(after, 1).empty()) return true;
            lock.lock();
        }
        if (!connected_ && attemptFailed_) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

void MqttPublisher::stop() {
    std::unique_lock lock(mutex_);
    if (stopped_ || !mosq_) return;
    stopped_ = true;
    if (connected_) {
        if (haveItems_) {
            const nlohmann::json payload = {{"time", isoTime(itemsTime_)}, {"link", link_}, {"items", items_}};
            if (const int mid = publishLocked(topic("items"), payload.dump(), true, 0); mid >= 0) finalMids_.insert(mid);
        }
        if (const int mid = publishLocked(topic("online"), "false", true, 1); mid >= 0) finalMids_.insert(mid);
        changed_.wait_for(lock, options_.stopWait, [&] { return finalMids_.empty() || !connected_; });
    }
    const std::int64_t seq = ackedSeq_ > storedSeq_ ? ackedSeq_ : 0;
    lock.unlock();
    if (seq > 0) journal_.storeAckedSeq(seq);
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
}

bool MqttPublisher::connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

std::int64_t MqttPublisher::ackedSeq() const {
    std::lock_guard lock(mutex_);
    return ackedSeq_;
}

}  // namespace tavoline::mqtt
