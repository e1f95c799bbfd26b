#pragma once
// A simulated machine that is a whole panel: the project's simulated PLC, the control, the
// maintenance watch and the journal database in the machine's own copy of the project, on a
// simulated clock that follows the real one. A simulated operator now and then resets an item on
// the control's reset screen, so every journal row is one the panel itself recorded.
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "plant/mqtt_plant_link.h"
#include "scenario/session.h"
#include "sim_machine.h"

namespace tavoline::fleet {

class PanelMachine : public MachineModel {
public:
    struct Settings {
        std::string project;            // the project every machine is a copy of
        std::filesystem::path folder;   // the machine's own copy (kept when it exists)
        int number = 1;                 // the panel's machine number
        double speed = 3600;            // counter units per hour of the clock, as the project's rates
        double resetChance = 0.2;       // per advance, while an item is due
        std::uint64_t seed = 1;
    };
    explicit PanelMachine(Settings s);
    ~PanelMachine() override;

    void advance(Clock::time_point now) override;
    nlohmann::json items(Clock::time_point now) const override;
    nlohmann::json link() const override;
    mqtt::JournalFeed& journal() override { return *feed_; }
    scenario::Session& session() { return *session_; }

private:
    Settings s_;
    std::unique_ptr<scenario::Session> session_;
    std::unique_ptr<plant::JournalDbFeed> feed_;
    std::mt19937_64 rng_;
};

}  // namespace tavoline::fleet
