// `tavoline plcsim`: the project's simulated PLC served over Modbus TCP. The counters advance once
// per second in real time, a raised change flag is taken over, and clients' writes go into the
// simulator's members, so the panel can be run against a real protocol without hardware.
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "modbus/modbus_server.h"
#include "modbus/register_map.h"
#include "sim/simulated_plc.h"

namespace tavoline::cli {

namespace {
struct PlcsimOptions {
    std::string project = "example/project";
    std::string listen = "127.0.0.1:1502";
    std::string counters = "on";
    int maxConnections = 256;
    double firstRequestSeconds = 10;
    double idleSeconds = 60;
};

namespace mb = platform::modbus;

int runPlcsim(const PlcsimOptions& o) {
    namespace fs = std::filesystem;
    const fs::path root(o.project);
    if (!fs::is_directory(root)) {
        std::cerr << "tavoline plcsim: project folder '" << o.project << "' does not exist\n";
        return 1;
    }
    mb::ListenAddress at;
    try {
        at = mb::parseListenAddress(o.listen);
    } catch (const std::exception& e) {
        std::cerr << "tavoline plcsim: --listen " << e.what() << "\n";
        return 2;
    }
    // Every connection is a descriptor: as many as the system lets this process have.
    mb::raiseDescriptorLimit();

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
        server.unitId = settings.unitId;
        server.limits.maxConnections = o.maxConnections;
        server.limits.firstRequest = std::chrono::milliseconds(static_cast<long>(o.firstRequestSeconds * 1000));
        server.limits.idle = std::chrono::milliseconds(static_cast<long>(o.idleSeconds * 1000));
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
        server.listen(at.host, at.port);
        mb::stopOnSignals(server);
        for (const std::string& a : server.addresses()) std::cout << "listening on " << a << "\n";
        std::cout << std::flush;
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
    cmd->add_option("--project", opts->project, "Project folder")->default_val("example/project");
    cmd->add_option("--listen", opts->listen,
                    "HOST:PORT or [IPV6]:PORT to listen on, every address of a host name (port 0: any free port)")
        ->default_val("127.0.0.1:1502");
    cmd->add_option("--max-connections", opts->maxConnections,
                    "Connections served at once; at the limit the one idle longest gives way")
        ->default_val(256)
        ->check(CLI::Range(1, 100000));
    cmd->add_option("--first-request-timeout", opts->firstRequestSeconds,
                    "Seconds a new connection has to complete its first request")
        ->default_val(10)
        ->check(CLI::Range(0.001, 86400.0));
    cmd->add_option("--idle-timeout", opts->idleSeconds, "Seconds without a complete request before a connection is closed")
        ->default_val(60)
        ->check(CLI::Range(0.001, 86400.0));
    cmd->add_option("--counters", opts->counters, "Counters advance (on) or stand still (off)")
        ->default_val("on")
        ->check(CLI::IsMember({"on", "off"}));
    cmd->callback([opts, &status] { status = runPlcsim(*opts); });
}

}  // namespace tavoline::cli
