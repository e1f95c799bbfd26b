#pragma once
// Many simulated machines in one process, each with its own publisher, for tests and demos.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mqtt/mqtt_publisher.h"
#include "sim_machine.h"

namespace tavoline::fleet {

struct FleetSimOptions {
    std::string broker;
    std::string caFile, username, passwordFile;
    int machines = 1;
    int first = 1;                    // number of the first machine (machine ids are prefix + number)
    std::string plant = "sim";
    std::string prefix = "m";
    double speed = 3600;
    std::chrono::milliseconds period{1000};  // how often the machines advance
    std::string stateDir;             // when set, each machine's journal lives in stateDir/<id>
    std::uint64_t seed = 1;
    // When set, every machine is a whole panel on its own copy of this project (its simulated PLC,
    // control and journal database), in stateDir/<id> or else in a temporary folder.
    std::string project;
};

class FleetSim {
public:
    explicit FleetSim(const FleetSimOptions& o);
    ~FleetSim();
    // Runs until `stop` is set, then stops every publisher cleanly.
    void run(const std::atomic<bool>& stop);

private:
    struct Machine {
        std::unique_ptr<MachineModel> model;
        std::unique_ptr<mqtt::MqttPublisher> publisher;
    };
    FleetSimOptions o_;
    std::filesystem::path scratch_;  // the panels' folders when no state folder is given
    std::vector<Machine> machines_;
};

}  // namespace tavoline::fleet
