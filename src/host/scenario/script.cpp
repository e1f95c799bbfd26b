#include "scenario/script.h"

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

#include "sim/simulated_plc.h"
#include "scenario/dump.h"

namespace tavoline::scenario {

namespace {

std::optional<long long> integer(const std::string& s) {
    long long v = 0;
    const auto* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || p != end) return std::nullopt;
    return v;
}

std::optional<double> number(const std::string& s) {
    try {
        std::size_t used = 0;
        const double d = std::stod(s, &used);
        if (used != s.size()) return std::nullopt;
        return d;
    } catch (...) {
        return std::nullopt;
    }
}

struct Syntax {
    std::size_t min, max;
    const char* usage;
};

const std::map<std::string, Syntax>& syntax() {
    static const std::map<std::string, Syntax> s = {
        {"tick", {0, 1, "tick [N]"}},
        {"touch", {1, 2, "touch NAME [INDEX]"}},
        {"footer", {1, 1, "footer KEY"}},
        {"enter", {1, 1, "enter VALUE"}},
        {"level", {1, 1, "level N"}},
        {"finish", {0, 0, "finish"}},
        {"focus-away", {0, 0, "focus-away"}},
        {"plc", {2, 3, "plc MEMBER ELEMENT VALUE | plc counters off|on"}},
        {"var", {2, 2, "var NAME VALUE"}},
        {"call", {1, 2, "call METHOD [true|false]"}},
        {"show", {0, 0, "show"}},
        {"hide", {0, 0, "hide"}},
        {"resize", {2, 2, "resize W H"}},
        {"recreate", {0, 0, "recreate"}},
        {"dump", {1, 1, "dump FILE"}},
        {"screenshot", {1, 1, "screenshot FILE"}},
    };
    return s;
}

const std::map<std::string, bool>& methods() {  // name -> takes a Boolean
    static const std::map<std::string, bool> m = {
        {"FußzeileFreigabe", true}, {"IniLesen", false},   {"IniSchreiben", false},
        {"EingabeDarstellen", true}, {"WerteLesen", true}, {"WerteSchreiben", false},
    };
    return m;
}

void check(const Command& c, bool withScreenshot) {
    auto it = syntax().find(c.verb);
    if (it == syntax().end()) throw ScriptError(c.line, "unknown command '" + c.verb + "'");
    const Syntax& s = it->second;
    if (c.args.size() < s.min || c.args.size() > s.max)
        throw ScriptError(c.line, "wrong number of arguments, usage: " + std::string(s.usage));
    const auto needInt = [&](std::size_t i, long long lo, long long hi, const char* what) {
        auto v = integer(c.args[i]);
        if (!v || *v < lo || *v > hi)
            throw ScriptError(c.line, std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                                          std::to_string(hi) + ", not '" + c.args[i] + "'");
    };
    if (c.verb == "tick" && !c.args.empty()) needInt(0, 0, 1000000, "N");
    if (c.verb == "touch" && c.args.size() == 2) needInt(1, 0, 1000, "INDEX");
    if (c.verb == "footer") needInt(0, 1, 11, "KEY");
    if (c.verb == "level") needInt(0, -32768, 32767, "N");
    if (c.verb == "enter" && !number(c.args[0])) throw ScriptError(c.line, "VALUE must be a number, not '" + c.args[0] + "'");
    if (c.verb == "resize") {
        needInt(0, 0, 1000000, "W");
        needInt(1, 0, 1000000, "H");
    }
    if (c.verb == "plc") {
        if (c.args[0] == "counters") {
            if (c.args.size() != 2 || (c.args[1] != "on" && c.args[1] != "off"))
                throw ScriptError(c.line, "usage: plc counters off|on");
        } else {
            if (c.args.size() != 3) throw ScriptError(c.line, "usage: plc MEMBER ELEMENT VALUE");
            needInt(1, 0, 100000, "ELEMENT");
            if (!number(c.args[2])) throw ScriptError(c.line, "VALUE must be a number, not '" + c.args[2] + "'");
        }
    }
    if (c.verb == "call") {
        auto m = methods().find(c.args[0]);
        if (m == methods().end()) throw ScriptError(c.line, "unknown method '" + c.args[0] + "'");
        if (m->second && (c.args.size() != 2 || (c.args[1] != "true" && c.args[1] != "false")))
            throw ScriptError(c.line, c.args[0] + " takes true or false");
        if (!m->second && c.args.size() != 1) throw ScriptError(c.line, c.args[0] + " takes no argument");
    }
    if (c.verb == "screenshot" && !withScreenshot)
        throw ScriptError(c.line, "screenshot needs the panel (tavoline-panel --script)");
}

[[noreturn]] void runtimeError(const Command& c, const std::string& what) { throw ScriptError(c.line, what); }

}  // namespace

std::vector<Command> parseScript(const std::string& text, bool withScreenshot) {
    std::vector<Command> out;
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        Command c;
        c.line = n;
        if (!(words >> c.verb)) continue;
        for (std::string w; words >> w;) c.args.push_back(w);
        check(c, withScreenshot);
        out.push_back(std::move(c));
    }
    return out;
}

void writeDump(Session& s, const std::string& path) {
    std::ofstream f(path);
    if (!f) throw std::runtime_error("cannot write dump file '" + path + "'");
    f << stateDump(s).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

void runScript(Session& s, const std::vector<Command>& commands, const RunHooks& hooks) {
    for (const Command& c : commands) {
        TVL& t = s.tvl();
        const auto& a = c.args;
        if (c.verb == "tick") {
            const long long n = a.empty() ? 1 : *integer(a[0]);
            for (long long i = 0; i < n; ++i) s.tick();
        } else if (c.verb == "touch") {
            std::optional<int> index;
            if (a.size() == 2) index = static_cast<int>(*integer(a[1]));
            platform::Widget* w = t.model().find(a[0], index);
            if (!w) runtimeError(c, "no widget '" + a[0] + (index ? " " + std::to_string(*index) : "") + "'");
            t.model().touchCentre(*w);
        } else if (c.verb == "footer") {
            t.Fußzeile().pressKey(static_cast<int>(*integer(a[0])));
        } else if (c.verb == "enter") {
            if (!t.Eingabemaske().active || !t.Eingabemaske().visible()) runtimeError(c, "the input dialog is not open");
            t.Eingabemaske().enter(a[0]);
        } else if (c.verb == "level") {
            if (!t.IniEingabe().active || !t.IniEingabe().visible()) runtimeError(c, "the settings dialog is not open");
            t.IniEingabe().chooseLevel(static_cast<int>(*integer(a[0])));
        } else if (c.verb == "finish") {
            if (t.Eingabemaske().active && t.Eingabemaske().visible()) t.Eingabemaske().finish();
            else if (t.IniEingabe().active && t.IniEingabe().visible()) t.IniEingabe().finish();
            else runtimeError(c, "no dialog is open");
        } else if (c.verb == "focus-away") {
            t.IniEingabe().loseFocus();
        } else if (c.verb == "plc") {
            auto* mem = dynamic_cast<platform::MemoryPlc*>(&s.plc());
            if (a[0] == "counters") {
                auto* sim = dynamic_cast<platform::SimulatedPlc*>(&s.plc());
                if (!sim) runtimeError(c, "the counters belong to the simulated PLC");
                sim->setCounting(a[1] == "on");
            } else {
                const double v = *number(a[2]);
                const std::size_t e = static_cast<std::size_t>(*integer(a[1]));
                try {
                    if (mem) {
                        mem->setElement(a[0], e, platform::Value(v));
                    } else {
                        platform::Value m = s.plc().readMember(a[0]);
                        if (m.isArray()) m.at(e) = platform::Value(v);
                        else m = platform::Value(v);
                        s.plc().writeMember(a[0], m);
                    }
                } catch (const std::exception& ex) {
                    runtimeError(c, ex.what());
                }
            }
        } else if (c.verb == "var") {
            platform::Value v = number(a[1]) ? platform::Value(*number(a[1])) : platform::Value(a[1]);
            try {
                s.variables().write(a[0], v);
            } catch (const std::exception& ex) {
                runtimeError(c, ex.what());
            }
        } else if (c.verb == "call") {
            const bool b = a.size() == 2 && a[1] == "true";
            if (a[0] == "FußzeileFreigabe") t.FußzeileFreigabe(b);
            else if (a[0] == "IniLesen") t.IniLesen();
            else if (a[0] == "IniSchreiben") t.IniSchreiben();
            else if (a[0] == "EingabeDarstellen") t.EingabeDarstellen(b);
            else if (a[0] == "WerteLesen") t.WerteLesen(b);
            else if (a[0] == "WerteSchreiben") t.WerteSchreiben();
        } else if (c.verb == "show") {
            s.show();
        } else if (c.verb == "hide") {
            s.hide();
        } else if (c.verb == "resize") {
            t.Control().setWidth(static_cast<double>(*integer(a[0])));
            t.Control().setHeight(static_cast<double>(*integer(a[1])));
            t.UserControl_Resize();
        } else if (c.verb == "recreate") {
            s.recreate();
        } else if (c.verb == "dump") {
            writeDump(s, a[0]);
        } else if (c.verb == "screenshot") {
            if (!hooks.screenshot) runtimeError(c, "screenshot needs the panel");
            hooks.screenshot(a[0]);
        }
        if (hooks.afterCommand) hooks.afterCommand();
    }
}

}  // namespace tavoline::scenario
