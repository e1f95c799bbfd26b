// libFuzzer target: arbitrary text as a scenario script. Parsing either succeeds or stops with a
// ScriptError at a line of the text; what it accepts reads back the same when written out again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "scenario/script.h"

namespace {

using tavoline::scenario::Command;

std::string written(const std::vector<Command>& commands) {
    std::string out;
    for (const Command& c : commands) {
        out += c.verb;
        for (const auto& a : c.args) out += " " + a;
        out += "\n";
    }
    return out;
}

bool same(const std::vector<Command>& a, const std::vector<Command>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].verb != b[i].verb || a[i].args != b[i].args) return false;
    return true;
}

std::vector<Command> parse(const std::string& text, bool withScreenshot, bool& ok) {
    try {
        ok = true;
        return tavoline::scenario::parseScript(text, withScreenshot);
    } catch (const tavoline::scenario::ScriptError& e) {
        if (e.line() < 1) std::abort();  // a bad line is always named by its number
        ok = false;
        return {};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int lines = 1;
    for (char ch : text) lines += ch == '\n';
    for (bool withScreenshot : {false, true}) {
        bool ok = false;
        const std::vector<Command> commands = parse(text, withScreenshot, ok);
        if (!ok) continue;
        int previous = 0;
        for (const Command& c : commands) {
            if (c.line <= previous || c.line > lines || c.verb.empty()) std::abort();
            previous = c.line;
        }
        bool again = false;
        if (!same(parse(written(commands), withScreenshot, again), commands) || !again) std::abort();
    }
    return 0;
}
