// `tavoline plcsim`: the project's simulated PLC served over Modbus TCP. The counters advance once
// per second in real time, a raised change flag is taken over, and clients' writes go into the
// simulator's members, so the panel can be run against a real protocol without hardware.
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "program.h"
#include "modbus/modbus_server.h"
#include "modbus/register_map.h"
#include "sim/simulated_plc.h"

namespace tavoline::cli {

namespace {
struct PlcsimOptions {
    std::string project = "example/project";
    std::string listen = "127.0.0.1:1502";
    std::string counters = "on";
};

namespace mb = platform::modbus;

int runPlcsim(const PlcsimOptions& o) {
    namespace fs = std::filesystem;
    const fs::path root(o.project);
    if (!fs::is_directory(root)) {
        std::cerr << "tavoline plcsim: project folder '" << o.project << "' does not exist\n";
        return 1;
    }
    const std::size_t colon = o.listen.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        std::cerr << "tavoline plcsim: --listen needs HOST:PORT\n";
        return 2;
    }
    const std::string host = o.listen.substr(0, colon);
    int port = 0;
    try {
        std::size_t used = 0;
        port = std::stoi(o.listen.substr(colon + 1), &used);
        if (used != o.listen.size() - colon - 1 || port < 0 || port > 65535) throw std::out_of_range("port");
    } catch (const std::exception&) {
        std::cerr << "tavoline plcsim: '" << o.listen << "' has no valid port\n";
        return 2;
    }

    try {
        const mb::ModbusSettings settings = mb::loadModbusSettings((root / "project.toml").string());
        platform::SimulatedPlc sim;
        const std::string vars = (root / "variables.toml").string();
        if (!fs::exists(vars)) {
            std::cerr << "tavoline plcsim: the project has no variables.toml with [plc.T_tvl]\n";
            return 1;
        }
        sim.loadProgram(vars);
        sim.setCounting(o.counters == "on");
        // Every member of the register map must be a member of the simulated block, of the same size.
        for (const mb::MemberMap& m : settings.map.members()) {
            const platform::Value v = sim.readMember(m.name);
            const std::size_t n = v.isArray() ? v.size() : 1;
            if (n != static_cast<std::size_t>(m.count)) {
                std::cerr << "tavoline plcsim: member '" << m.name << "' has " << n << " elements, the register map "
                          << m.count << "\n";
                return 1;
            }
        }

        mb::ModbusServer server(settings.map);
        server.beforeRequest = [&](mb::ModbusServer::Registers r) {
            for (const mb::MemberMap& m : settings.map.members()) {
                const std::vector<std::uint16_t> regs = mb::RegisterMap::encode(m, sim.readMember(m.name));
                std::copy(regs.begin(), regs.end(), &r.at(m.address));
            }
        };
        server.afterWrite = [&](mb::ModbusServer::Registers r, int address, int count) {
            for (const mb::MemberMap& m : settings.map.members()) {
                if (m.end() <= address || m.address >= address + count) continue;
                sim.writeMember(m.name, mb::RegisterMap::decode(m, &r.at(m.address)));
            }
            sim.takeOver();  // the PLC's next cycle, long before the next poll
        };
        server.onTimer = [&](mb::ModbusServer::Registers) { sim.advance(1.0); };
        server.timerPeriod = std::chrono::seconds(1);
        const int bound = server.listen(host, port);
        mb::stopOnSignals(server);
        std::cout << "listening on " << host << ":" << bound << std::endl;
        server.run();
        const mb::ServerStats s = server.stats();
        std::cout << "stopped after " << s.reads << " reads and " << s.writes << " writes from " << s.clients
                  << " clients" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "tavoline plcsim: " << e.what() << "\n";
        return 1;
    }
}
}  // namespace

void registerPlcsimCommand(CLI::App& app, int& status) {
    auto opts = std::make_shared<PlcsimOptions>();
    CLI::App* cmd = app.add_subcommand("plcsim", "Serve the project's simulated PLC over Modbus TCP");
    cmd->add_option("--project", opts->project, "Project folder")->default_val(program::defaultProject());
    cmd->add_option("--listen", opts->listen, "HOST:PORT to listen on (port 0: any free port)")
        ->default_val("127.0.0.1:1502");
    cmd->add_option("--counters", opts->counters, "Counters advance (on) or stand still (off)")
        ->default_val("on")
        ->check(CLI::IsMember({"on", "off"}));
    cmd->callback([opts, &status] { status = runPlcsim(*opts); });
}

}  // namespace tavoline::cli
