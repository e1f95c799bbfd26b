#include "sim_machine.h"

#include <cmath>

#include "journal/journal_db.h"
#include "mqtt/mqtt_config.h"

namespace tavoline::fleet {

namespace {
struct ItemKind {
    const char* name;
    int group;
    double interval;
};
constexpr ItemKind kKinds[] = {{"Oil change", 1, 500},     {"Air filter", 1, 250},  {"Drive belt", 2, 2000},
                               {"Lubrication", 2, 100},    {"Coolant", 3, 1000},    {"Spindle bearing", 3, 4000},
                               {"Safety check", 4, 168},   {"Hydraulic filter", 4, 1500}};

}  // namespace

SimulatedMachine::SimulatedMachine(Settings s, std::unique_ptr<mqtt::MemoryJournalFeed> journal)
    : s_(s), journal_(journal ? std::move(journal) : std::make_unique<mqtt::MemoryJournalFeed>()), rng_(s.seed) {
    std::uniform_real_distribution<double> start(0.05, 1.0);
    counters_ = {0, 0, 0, 0};
    rates_ = {1.0, 0.8, 0.5, 1.0};
    int n = 1;
    for (const ItemKind& k : kKinds) {
        // Each item starts somewhere in its interval, so that the plant has a spread of due dates.
        items_.push_back({n++, k.name, k.group, k.interval, -k.interval * (1.0 - start(rng_))});
    }
}

void SimulatedMachine::advance(Clock::time_point now) {
    if (last_ == Clock::time_point{}) last_ = now;
    const double hours = std::chrono::duration<double>(now - last_).count() / 3600.0;
    last_ = now;
    for (std::size_t g = 0; g < counters_.size(); ++g) counters_[g] += rates_[g] * hours * s_.speed;
    std::bernoulli_distribution chance(s_.resetChance);
    for (const Item& it : items_)
        if (remaining(it.item) <= 0 && chance(rng_)) reset(it.item, now);
}

double SimulatedMachine::remaining(int item) const {
    const Item& it = items_.at(static_cast<std::size_t>(item - 1));
    return it.interval - (counter(it.group) - it.reference);
}

void SimulatedMachine::reset(int item, Clock::time_point now) {
    Item& it = items_.at(static_cast<std::size_t>(item - 1));
    const double old = std::round(it.reference);
    it.reference = counter(it.group);
    nlohmann::json row = {{"time", mqtt::isoTime(now)},
                          {"machine", s_.number},
                          {"level", 1},
                          {"kind", "reset"},
                          {"item", it.item},
                          {"name", it.name},
                          {"old", old},
                          {"new", std::round(it.reference)},
                          {"outcome", "written"}};
    // The journal's chain: each row's hash covers the previous hash and the row.
    hash_ = platform::journal::sha256Hex(hash_ + row.dump());
    row["hash"] = hash_;
    journal_->append(std::move(row));
}

nlohmann::json SimulatedMachine::items(Clock::time_point now) const {
    nlohmann::json out = nlohmann::json::array();
    for (const Item& it : items_) {
        const double rem = std::round(remaining(it.item));
        const double rate = rates_[static_cast<std::size_t>(it.group - 1)] * s_.speed;
        const double hoursLeft = rate > 0 ? std::max(rem, 0.0) / rate : -1;
        // The warning window counts hours of running, whatever the simulation's speed.
        const double runningLeft = std::max(rem, 0.0) / rates_[static_cast<std::size_t>(it.group - 1)];
        std::string state = "not_due";
        if (rem <= 0) state = "due";
        else if (rem <= it.interval * 0.1 || runningLeft <= 24) state = "due_soon";
        nlohmann::json dueAt = nullptr;
        if (rate > 0)
            dueAt = mqtt::isoTime(now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(hoursLeft * 3600)));
        out.push_back({{"item", it.item},
                       {"name", it.name},
                       {"group", it.group},
                       {"remaining", static_cast<std::int64_t>(rem)},
                       {"interval", static_cast<std::int64_t>(it.interval)},
                       {"state", state},
                       {"rate_per_hour", rate},
                       {"due_at", dueAt}});
    }
    return out;
}

nlohmann::json SimulatedMachine::link() const { return {{"state", "simulated"}, {"since", nullptr}, {"data", "current"}}; }

}  // namespace tavoline::fleet
