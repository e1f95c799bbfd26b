// tavoline: the command-line tool for the controls without a window.
#include <iostream>

#include "commands.h"
#include "fleet_commands.h"
#ifdef TAVOLINE_WITH_MODBUS
#include "modbus/modbus_factory.h"
#endif

int main(int argc, char** argv) {
    CLI::App app{"Tavoline maintenance display: scenarios, the simulated PLC and the preset database"};
    app.require_subcommand(1);
    int status = 0;
    tavoline::scenario::PlcFactory modbus;
#ifdef TAVOLINE_WITH_MODBUS
    modbus = &tavoline::platform::modbus::openModbusChannel;
#endif
    tavoline::cli::registerRunCommand(app, status, modbus);
    tavoline::cli::registerPresetsCommand(app, status);
    tavoline::cli::registerPlcsimCommand(app, status);
    tavoline::cli::registerJournalCommand(app, status);
    tavoline::cli::registerDueCommand(app, status);
    tavoline::cli::registerCheckCommand(app, status);
    tavoline::fleet::registerFleetCommand(app, status);
    tavoline::fleet::registerFleetSimCommand(app, status);
#ifdef TAVOLINE_WITH_REPORT
    tavoline::cli::registerReportCommand(app, status);
#endif
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version: 0; every usage error: 2.
        return app.exit(e) == 0 ? 0 : 2;
    }
    return status;
}
