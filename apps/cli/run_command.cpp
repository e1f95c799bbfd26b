// `tavoline run`: a scenario headless, with an optional state dump at the end.
#include <fstream>
#include <iostream>
#include <sstream>

#include "check/project_check.h"
#include "commands.h"
#include "journal/journal_db.h"
#include "program.h"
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
    bool strict = false;
};
}  // namespace

void registerRunCommand(CLI::App& app, int& status, scenario::PlcFactory modbus) {
    auto opts = std::make_shared<RunOptions>();
    opts->panel.modbus = std::move(modbus);
    opts->panel.plant = &plant::openMqttPlantLink;
    CLI::App* cmd = app.add_subcommand("run", "Run a scenario script headless");
    cmd->add_option("--project", opts->panel.project, "Project folder")->default_val(program::defaultProject());
    cmd->add_option("--script", opts->script, "Scenario file (one command per line)");
    cmd->add_option("--dump", opts->dump, "Write the state dump here at the end");
    cmd->add_option("--clock", opts->clock,
                    "Start of the run's simulated clock, UTC (2027-01-01T00:00:00Z); default: now. It "
                    "advances one second per tick");
    cmd->add_flag("--strict", opts->strict, "Exit 1 when the run made any failure report");
    addPanelOptions(*cmd, opts->panel);
    cmd->callback([opts, &status] {
        if (opts->clock.empty()) {
            opts->panel.simulatedClockFrom = std::chrono::system_clock::now();
        } else if (auto t = platform::parseIsoTime(opts->clock)) {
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
        if (!check::checkAtStart(opts->panel, std::cerr)) {
            std::cerr << "tavoline run: project folder '" << opts->panel.project << "' does not exist\n";
            status = 2;
            return;
        }
        std::unique_ptr<scenario::Session> session;
        try {
            session = std::make_unique<scenario::Session>(opts->panel);
        } catch (const std::exception& e) {
            // A setting the panel cannot start with.
            std::cerr << "tavoline run: " << e.what() << "\n";
            status = 2;
            return;
        }
        session->project().onOutside = [](const std::string& m) { std::cerr << "tavoline run: " << m << "\n"; };
        try {
            session->create();
            session->show();
            scenario::runScript(*session, commands);
            if (!opts->dump.empty()) scenario::writeDump(*session, opts->dump);
            for (const auto& m : session->host().messages()) std::cout << "message: " << m << "\n";
        } catch (const scenario::ScriptError& e) {
            std::cerr << opts->script << ": " << e.what() << "\n";
            status = 1;
            return;
        } catch (const std::exception& e) {
            std::cerr << "tavoline run: " << e.what() << "\n";
            status = 1;
            return;
        }
        const auto reads = session->variables().plcReads();
        if (reads.tried > 0 && reads.succeeded == 0) {
            if (session->plc().members().empty())
                std::cerr << "tavoline run: all " << reads.tried << " reads of the PLC failed: it has no data block T_tvl\n";
            else
                std::cerr << "tavoline run: the PLC was never reachable: all " << reads.tried
                          << " reads of its data block failed\n";
            status = 1;
        }
        const std::size_t reports = session->reports().size();
        if (opts->strict && reports > 0) {
            std::cerr << "tavoline run: " << reports << " failure report" << (reports == 1 ? "" : "s")
                      << " in the run (--strict)\n";
            status = 1;
        }
    });
}

void addPanelOptions(CLI::App& cmd, scenario::PanelOptions& o) {
    // The ranges of the runtime variables these options set (16-bit integers).
    cmd.add_option_function<int>("--resolution", [&o](const int& v) { o.resolution = v; },
                                 "Panel width in pixels (800, 1024, 1280)")
        ->check(CLI::Range(1, 32767));
    cmd.add_option_function<std::string>("--language", [&o](const std::string& v) { o.language = v; },
                                         "Language code of the texts (en, de, ar)");
    cmd.add_option_function<int>("--machine", [&o](const int& v) { o.machine = v; }, "Machine number")
        ->check(CLI::Range(-32768, 32767));
    cmd.add_option_function<int>("--password", [&o](const int& v) { o.password = v; },
                                 "Operator's password level 0..5")
        ->check(CLI::Range(0, 5));
    cmd.add_option("--plc", o.plc, "PLC channel: sim or modbus://HOST:PORT");
}

}  // namespace tavoline::cli
