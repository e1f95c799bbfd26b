#pragma once
// Many simulated machines in one process, each with its own publisher, for tests and demos.
#include <atomic>
#include <chrono>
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
};

class FleetSim {
public:
    explicit FleetSim(const FleetSimOptions& o);
    ~FleetSim();
    // Runs until `stop` is set, then stops every publisher cleanly.
    void run(const std::atomic<bool>& stop);

private:
    struct Machine {
        std::unique_ptr<SimulatedMachine> model;
        std::unique_ptr<mqtt::MqttPublisher> publisher;
    };
    FleetSimOptions o_;
    std::vector<Machine> machines_;
};

}  // namespace tavoline::fleet
