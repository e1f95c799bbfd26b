#include "commands.h"
namespace tavoline::cli {
void registerPlcsimCommand(CLI::App&, int&) {}
}  // namespace tavoline::cli
