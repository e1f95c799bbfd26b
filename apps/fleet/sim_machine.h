#pragma once
// A machine for the plant view's tests and demos: a handful of maintenance items whose counters
// run down, and now and then a reset written to its journal. Kept behind MachineModel so that a
// simulated PLC with the real journal can take its place.
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "mqtt/journal_feed.h"

namespace tavoline::fleet {

struct MachineModel {
    using Clock = std::chrono::system_clock;
    virtual ~MachineModel() = default;
    virtual void advance(Clock::time_point now) = 0;
    // The due list's entries: item, name, group, remaining, interval, state, rate_per_hour, due_at.
    virtual nlohmann::json items(Clock::time_point now) const = 0;
    virtual nlohmann::json link() const = 0;
    virtual mqtt::JournalFeed& journal() = 0;
};

class SimulatedMachine : public MachineModel {
public:
    struct Settings {
        int number = 1;               // the panel's machine number, as in its journal rows
        double speed = 3600;          // counter units (hours of running) per hour of the clock
        double resetChance = 0.2;     // per advance, for an item that is due
        std::uint64_t seed = 1;
    };
    // Without a journal of its own it keeps one in memory.
    SimulatedMachine(Settings s, std::unique_ptr<mqtt::MemoryJournalFeed> journal = nullptr);

    void advance(Clock::time_point now) override;
    nlohmann::json items(Clock::time_point now) const override;
    nlohmann::json link() const override;
    mqtt::JournalFeed& journal() override { return *journal_; }
    mqtt::MemoryJournalFeed& memoryJournal() { return *journal_; }

    // The operator resets an item: a journal row, and its remaining value is the interval again.
    void reset(int item, Clock::time_point now);
    double remaining(int item) const;

private:
    struct Item {
        int item;
        std::string name;
        int group;
        double interval;
        double reference;  // counter at the last reset
    };
    double counter(int group) const { return counters_[static_cast<std::size_t>(group - 1)]; }
    Settings s_;
    std::unique_ptr<mqtt::MemoryJournalFeed> journal_;
    std::vector<Item> items_;
    std::vector<double> counters_;
    std::vector<double> rates_;  // counter units per hour of running
    Clock::time_point last_{};
    std::mt19937_64 rng_;
    std::string hash_;
};

}  // namespace tavoline::fleet
