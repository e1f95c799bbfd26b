#include "fleet_sim.h"

#include <thread>

namespace tavoline::fleet {

FleetSim::FleetSim(const FleetSimOptions& o) : o_(o) {
    for (int i = 0; i < o.machines; ++i) {
        const int number = o.first + i;
        const std::string id = o.prefix + std::to_string(number);
        std::unique_ptr<mqtt::MemoryJournalFeed> journal;
        if (!o.stateDir.empty()) journal = std::make_unique<mqtt::FileJournalFeed>(std::filesystem::path(o.stateDir) / id);
        SimulatedMachine::Settings s;
        s.number = number;
        s.speed = o.speed;
        s.seed = o.seed * 1000003u + static_cast<std::uint64_t>(number);
        Machine m;
        m.model = std::make_unique<SimulatedMachine>(s, std::move(journal));
        mqtt::MqttConfig c;
        c.url = o.broker;
        c.caFile = o.caFile;
        c.username = o.username;
        c.passwordFile = o.passwordFile;
        c.plant = o.plant;
        c.machineId = id;
        m.publisher = std::make_unique<mqtt::MqttPublisher>(c, m.model->journal());
        machines_.push_back(std::move(m));
    }
}

FleetSim::~FleetSim() = default;

void FleetSim::run(const std::atomic<bool>& stop) {
    using Clock = std::chrono::system_clock;
    auto next = std::chrono::steady_clock::now();
    while (!stop) {
        const Clock::time_point now = Clock::now();
        for (Machine& m : machines_) {
            m.model->advance(now);
            m.publisher->update(m.model->items(now), m.model->link(), now);
        }
        next += o_.period;
        // Between steps the journals are polled often, so acknowledged rows make room quickly.
        while (!stop && std::chrono::steady_clock::now() < next) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (Machine& m : machines_) m.publisher->poll();
        }
    }
    for (Machine& m : machines_) m.publisher->stop();
}

}  // namespace tavoline::fleet
