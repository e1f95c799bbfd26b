// `tavoline run`: a scenario headless, with an optional state dump at the end.
#include <fstream>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "journal/journal_db.h"
#include "plant/mqtt_plant_link.h"
#include "scenario/script.h"

namespace tavoline::cli {

namespace {
struct RunOptions {
    scenario::PanelOptions panel;
    std::string script;
    std::string dump;
    int resolution = 0, machine = -1, password = -1;
    std::string language;
    std::string clock;
};
}  // namespace

void addPanelOptions(CLI::App& cmd, scenario::PanelOptions& o);

void registerRunCommand(CLI::App& app, int& status, scenario::PlcFactory modbus) {
    auto opts = std::make_shared<RunOptions>();
    opts->panel.modbus = std::move(modbus);
    opts->panel.plant = &plant::openMqttPlantLink;
    CLI::App* cmd = app.add_subcommand("run", "Run a scenario script headless");
    cmd->add_option("--project", opts->panel.project, "Project folder")->default_val("example/project");
    cmd->add_option("--script", opts->script, "Scenario file (one command per line)");
    cmd->add_option("--dump", opts->dump, "Write the state dump here at the end");
    cmd->add_option("--clock", opts->clock,
                    "Start of the run's simulated clock, UTC (2027-01-01T00:00:00Z); default: now. It "
                    "advances one second per tick");
    addPanelOptions(*cmd, opts->panel);
    cmd->callback([opts, &status] {
        if (opts->clock.empty()) {
            opts->panel.simulatedClockFrom = std::chrono::system_clock::now();
        } else if (auto t = platform::journal::parseIsoTime(opts->clock)) {
            opts->panel.simulatedClockFrom = std::chrono::system_clock::time_point(std::chrono::seconds(*t));
        } else {
            std::cerr << "tavoline run: --clock must be a UTC time such as 2027-01-01T00:00:00Z, not '" << opts->clock
                      << "'\n";
            status = 2;
            return;
        }
        std::vector<scenario::Command> commands;
        if (!opts->script.empty()) {
            std::ifstream f(opts->script);
            if (!f) {
                std::cerr << "tavoline run: cannot read script '" << opts->script << "'\n";
                status = 2;
                return;
            }
            std::stringstream text;
            text << f.rdbuf();
            try {
                commands = scenario::parseScript(text.str());
            } catch (const scenario::ScriptError& e) {
                std::cerr << opts->script << ": " << e.what() << "\n";
                status = 2;
                return;
            }
        }
        try {
            scenario::Session session(opts->panel);
            session.create();
            session.show();
            scenario::runScript(session, commands);
            if (!opts->dump.empty()) scenario::writeDump(session, opts->dump);
            for (const auto& m : session.host().messages()) std::cout << "message: " << m << "\n";
        } catch (const scenario::ScriptError& e) {
            std::cerr << opts->script << ": " << e.what() << "\n";
            status = 1;
        } catch (const std::exception& e) {
            std::cerr << "tavoline run: " << e.what() << "\n";
            status = 1;
        }
    });
}

void addPanelOptions(CLI::App& cmd, scenario::PanelOptions& o) {
    cmd.add_option_function<int>("--resolution", [&o](const int& v) { o.resolution = v; },
                                 "Panel width in pixels (800, 1024, 1280)");
    cmd.add_option_function<std::string>("--language", [&o](const std::string& v) { o.language = v; },
                                         "Language code of the texts (en, de, ar)");
    cmd.add_option_function<int>("--machine", [&o](const int& v) { o.machine = v; }, "Machine number");
    cmd.add_option_function<int>("--password", [&o](const int& v) { o.password = v; }, "Operator's password level 0..5");
    cmd.add_option("--plc", o.plc, "PLC channel: sim or modbus://HOST:PORT");
}

}  // namespace tavoline::cli
