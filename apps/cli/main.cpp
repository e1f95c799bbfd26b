// tavoline: the command-line tool for the controls without a window.
#include <iostream>

#include "commands.h"
#include "fleet_commands.h"
#ifdef TAVOLINE_WITH_MODBUS
#include "platform/modbus/modbus_factory.h"
#endif

int main(int argc, char** argv) {
    CLI::App app{"Tavoline maintenance display: scenarios, the simulated PLC and the preset database"};
    app.require_subcommand(1);
    int status = 0;
#ifdef TAVOLINE_WITH_MODBUS
    tavoline::platform::modbus::installModbusFactory();
#endif
    tavoline::cli::registerRunCommand(app, status);
    tavoline::cli::registerPresetsCommand(app, status);
    tavoline::cli::registerPlcsimCommand(app, status);
    tavoline::fleet::registerFleetCommand(app, status);
    tavoline::fleet::registerFleetSimCommand(app, status);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version exit 0; every other parse error is a usage error.
        return app.exit(e) == 0 ? 0 : 2;
    }
    return status;
}
