#include "commands.h"
namespace tavoline::cli {
void registerPresetsCommand(CLI::App&, int&) {}
}  // namespace tavoline::cli
