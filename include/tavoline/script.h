#pragma once
// Scenario scripts: one command per line, "#" starts a comment. The whole file is parsed first and
// strictly; a bad line stops the run with its line number before anything runs.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <tavoline/session.h>

namespace tavoline::scenario {

struct Command {
    int line = 0;
    std::string verb;
    std::vector<std::string> args;
};

class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

// Parses a script; throws ScriptError for the first bad line.
std::vector<Command> parseScript(const std::string& text, bool withScreenshot = false);

// Runs parsed commands on a session. `screenshot` is given by a program that can paint.
struct RunHooks {
    std::function<void(const std::string& file)> screenshot;
    std::function<void()> afterCommand;  // the panel repaints here
};
void runScript(Session& s, const std::vector<Command>& commands, const RunHooks& hooks = {});

// Writes the dump of the session to a file.
void writeDump(Session& s, const std::string& path);

}  // namespace tavoline::scenario
