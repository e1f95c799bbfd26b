#include "plant/mqtt_plant_link.h"

#include <filesystem>
#include <stdexcept>

namespace tavoline::plant {

namespace pj = platform::journal;

std::vector<nlohmann::json> JournalDbFeed::rowsAfter(std::int64_t seq, std::size_t max) {
    const int limit = max > 100000 ? 100000 : static_cast<int>(max);
    std::vector<nlohmann::json> out;
    for (const auto& row : db_.rowsAfter(seq, limit)) out.emplace_back(row);
    return out;
}

std::int64_t JournalDbFeed::ackedSeq() { return db_.ackedSeq(); }

void JournalDbFeed::storeAckedSeq(std::int64_t seq) { db_.storeAckedSeq(seq); }

namespace {
bool sameItems(const pj::DueList& a, const pj::DueList& b) {
    if (a.items.size() != b.items.size()) return false;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        const pj::DueItem &x = a.items[i], &y = b.items[i];
        if (x.item != y.item || x.name != y.name || x.group != y.group || x.remaining != y.remaining ||
            x.interval != y.interval || x.state != y.state || x.ratePerHour != y.ratePerHour || x.dueAt != y.dueAt)
            return false;
    }
    return true;
}
}  // namespace

MqttPlantLink::MqttPlantLink(const mqtt::MqttConfig& config, pj::JournalDb& journal, mqtt::MqttPublisher::Options options)
    : feed_(journal), publisher_(std::make_unique<mqtt::MqttPublisher>(config, feed_, options)) {}

MqttPlantLink::~MqttPlantLink() { stop(); }

void MqttPlantLink::update(const pj::DueList& due, const nlohmann::json& link, platform::Clock::time_point now) {
    if (stopped_) return;
    try {
        if (!lastDue_ || !sameItems(*lastDue_, due) || link != lastLink_ || now - lastUpdate_ >= std::chrono::seconds(60))
            send(due, link, now);
        else
            publisher_->poll();
        lastError_.clear();
    } catch (const std::exception& e) {
        // The journal's file is the panel's trouble and shows there; the plant view tries again.
        lastError_ = e.what();
    }
}

void MqttPlantLink::send(const pj::DueList& due, const nlohmann::json& link, platform::Clock::time_point now) {
    publisher_->update(nlohmann::json(pj::toJson(due)["items"]), link, now);
    lastDue_ = due;
    lastLink_ = link;
    lastUpdate_ = now;
}

void MqttPlantLink::stop() {
    if (stopped_) return;
    stopped_ = true;
    try {

        // What a short run recorded should reach the plant before the run ends, but only while the
        // broker answers: during an outage the rows wait in the journal for the next start.
        publisher_->drain(std::chrono::seconds(5));
    } catch (const std::exception& e) {
        lastError_ = e.what();
    }
    try {
        publisher_->stop();
    } catch (const std::exception& e) {
        lastError_ = e.what();
    }
}

std::unique_ptr<upkeep::PlantLink> openMqttPlantLink(const std::string& projectTomlPath, pj::JournalDb& journal) {
    namespace fs = std::filesystem;
    if (!fs::exists(projectTomlPath)) return nullptr;
    std::optional<mqtt::MqttConfig> config = mqtt::loadMqttConfig(projectTomlPath);
    if (!config) return nullptr;
    // Files named in the project are found beside its project.toml.
    const fs::path root = fs::path(projectTomlPath).parent_path();
    for (std::string* file : {&config->passwordFile, &config->caFile})
        if (!file->empty() && fs::path(*file).is_relative()) *file = (root / *file).string();
    return std::make_unique<MqttPlantLink>(*config, journal);
}

}  // namespace tavoline::plant
