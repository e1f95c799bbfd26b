#pragma once
// The subcommands of the `tavoline` tool; each registers itself on the app and returns the exit
// status through the given reference when it ran.
#include <CLI/CLI.hpp>

#include "scenario/session.h"

namespace tavoline::cli {

void registerRunCommand(CLI::App& app, int& status, scenario::PlcFactory modbus);
void registerPresetsCommand(CLI::App& app, int& status);
void registerPlcsimCommand(CLI::App& app, int& status);
void registerJournalCommand(CLI::App& app, int& status);
void registerDueCommand(CLI::App& app, int& status);
void registerReportCommand(CLI::App& app, int& status);  // with the Qt programs only
void registerCheckCommand(CLI::App& app, int& status);
// The panel's identity options (--resolution, --language, --machine, --password, --plc), range-checked.
void addPanelOptions(CLI::App& cmd, scenario::PanelOptions& o);

}  // namespace tavoline::cli
