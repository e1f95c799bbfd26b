#pragma once
// `tavoline fleet` (the plant view service) and `tavoline fleet-sim` (simulated machines).
#include <CLI/CLI.hpp>

namespace tavoline::fleet {

void registerFleetCommand(CLI::App& app, int& status);
void registerFleetSimCommand(CLI::App& app, int& status);

}  // namespace tavoline::fleet
