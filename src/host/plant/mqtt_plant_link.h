#pragma once
// The plant view over MQTT: project.toml [mqtt] turns on a publisher whose journal rows come from
// the session's journal database, with the acknowledged position stored in the same file.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "journal/journal_db.h"
#include "mqtt/journal_feed.h"
#include "mqtt/mqtt_publisher.h"
#include "upkeep/plant_link.h"

namespace tavoline::plant {

// A journal database as the publisher's feed. Used on one thread, the one that polls.
class JournalDbFeed final : public mqtt::JournalFeed {
public:
    explicit JournalDbFeed(platform::journal::JournalDb& db) : db_(db) {}
    std::vector<nlohmann::json> rowsAfter(std::int64_t seq, std::size_t max) override;
    std::int64_t ackedSeq() override;
    void storeAckedSeq(std::int64_t seq) override;

private:
    platform::journal::JournalDb& db_;
};

class MqttPlantLink final : public upkeep::PlantLink {
public:
    MqttPlantLink(const mqtt::MqttConfig& config, platform::journal::JournalDb& journal,
                  mqtt::MqttPublisher::Options options = {});
    ~MqttPlantLink() override;
    void update(const platform::journal::DueList& due, const nlohmann::json& link,
                platform::Clock::time_point now) override;
    void stop() override;
    mqtt::MqttPublisher& publisher() { return *publisher_; }
    // The last trouble with the journal's file, kept instead of stopping the panel.
    const std::string& lastError() const { return lastError_; }

private:
    void send(const platform::journal::DueList& due, const nlohmann::json& link, platform::Clock::time_point now);
    JournalDbFeed feed_;
    std::unique_ptr<mqtt::MqttPublisher> publisher_;
    bool stopped_ = false;
    std::string lastError_;
    // What was last handed to the publisher: the payload is built again only when it changed or
    // the period is due.
    std::optional<platform::journal::DueList> lastDue_;
    nlohmann::json lastLink_;
    platform::Clock::time_point lastUpdate_{};

};

// The factory for sessions: null without an [mqtt] table.
std::unique_ptr<upkeep::PlantLink> openMqttPlantLink(const std::string& projectTomlPath,
                                                     platform::journal::JournalDb& journal);

}  // namespace tavoline::plant
