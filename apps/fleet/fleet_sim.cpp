#include "fleet_sim.h"

#include <random>
#include <thread>

#include "panel_machine.h"

namespace tavoline::fleet {

FleetSim::FleetSim(const FleetSimOptions& o) : o_(o) {
    if (!o.project.empty() && o.stateDir.empty()) {
        std::random_device rd;
        scratch_ = std::filesystem::temp_directory_path() / ("tavoline-fleet-sim-" + std::to_string(rd()) + std::to_string(rd()));
    }
    for (int i = 0; i < o.machines; ++i) {
        const int number = o.first + i;
        const std::string id = o.prefix + std::to_string(number);
        const std::uint64_t seed = o.seed * 1000003u + static_cast<std::uint64_t>(number);
        Machine m;
        if (!o.project.empty()) {
            PanelMachine::Settings s;
            s.project = o.project;
            s.folder = (o.stateDir.empty() ? scratch_ : std::filesystem::path(o.stateDir)) / id;
            s.number = number;
            s.speed = o.speed;
            s.seed = seed;
            m.model = std::make_unique<PanelMachine>(s);
        } else {
            std::unique_ptr<mqtt::MemoryJournalFeed> journal;
            if (!o.stateDir.empty()) journal = std::make_unique<mqtt::FileJournalFeed>(std::filesystem::path(o.stateDir) / id);
            SimulatedMachine::Settings s;
            s.number = number;
            s.speed = o.speed;
            s.seed = seed;
            m.model = std::make_unique<SimulatedMachine>(s, std::move(journal));
        }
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

FleetSim::~FleetSim() {
    machines_.clear();
    if (!scratch_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(scratch_, ec);
    }
}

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
    // What the journals recorded goes out before the machines go offline, while the broker answers.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (Machine& m : machines_)
        m.publisher->drain(std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                       until - std::chrono::steady_clock::now())));
    for (Machine& m : machines_) m.publisher->stop();
}

}  // namespace tavoline::fleet
