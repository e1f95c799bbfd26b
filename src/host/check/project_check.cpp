#include "check/project_check.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include <toml++/toml.h>

#include "common/failure.h"
#include "embedded/project_folder.h"
#include "embedded/toml_values.h"
#include "mglobal/files.h"
#include "platform/picture.h"
#include "sqlite/sqlite_db.h"

namespace fs = std::filesystem;

namespace tavoline::check {

std::string format(const Problem& p) {
    if (p.line <= 0) return p.file + ": " + p.message;
    return p.file + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": " + p.message;
}

namespace {

// The PLC data block as the controls read it: member and element count (0: a single value).
struct BlockMember {
    const char* name;
    int elements;
};
constexpr BlockMember kBlock[] = {{"tvl_kopf", 10},    {"tvl_faktor", 3},   {"tvl_bits", 30},  {"tvl_vorgabe", 30},
                                  {"tvl_istwert", 30}, {"tvl_letzter", 30}, {"tvl_aender", 0}};

const BlockMember* blockMember(const std::string& name) {
    for (const auto& m : kBlock)
        if (name == m.name) return &m;
    return nullptr;
}

std::string blockNames() {
    std::string s;
    for (const auto& m : kBlock) s += (s.empty() ? "" : ", ") + std::string(m.name);
    return s;
}

// A setting of project.toml: its kind and the values it may take.
enum class Kind { Integer, Number, String, Boolean, Choice };
struct Setting {
    const char* key;
    Kind kind;
    double lo = 0, hi = 0;            // Integer, Number
    std::vector<std::string> choices;  // Choice
    const char* meaning = "";
};
struct Section {
    const char* name;
    std::vector<Setting> settings;
};

const std::vector<Section>& projectSchema() {
    static const std::vector<Section> s = {
        {"panel",
         {{"resolution", Kind::Integer, 1, 32767, {}, "a panel width in pixels such as 800, 1024 or 1280"},
          {"language", Kind::String, 0, 0, {}, "the language code of texts/<language>.toml"},
          {"machine", Kind::Integer, -32768, 32767, {}, "the machine number"},
          {"password", Kind::Integer, 0, 5, {}, "the operator's password level at start"},
          {"change_permission", Kind::Integer, -32768, 32767, {}, "0 forbids operator changes"}}},
        {"plc",
         {{"channel", Kind::Choice, 0, 0, {"sim", "modbus"}, "the PLC channel"},
          {"host", Kind::String, 0, 0, {}, "the PLC's host name or address"},
          {"port", Kind::Integer, 1, 65535, {}, "the PLC's TCP port"},
          {"unit_id", Kind::Integer, 0, 255, {}, "the Modbus unit identifier"},
          {"poll_ms", Kind::Integer, 10, 60000, {}, "the poll period"},
          {"timeout_ms", Kind::Integer, 10, 60000, {}, "the answer timeout"},
          {"mask_write", Kind::Boolean, 0, 0, {}, "whether the PLC serves mask writes"},
          {"takeover_s", Kind::Number, 0, 86400, {}, "how long the PLC may take to take a change over"}}},
        {"panel.screens",
         {{"due", Kind::Integer, 0, 11, {}, "the footer key of the due list; 0: none"},
          {"journal", Kind::Integer, 0, 11, {}, "the footer key of the maintenance journal; 0: none"}}},
        {"maintenance",
         {{"warn_percent", Kind::Number, 0, 100, {}, "the remaining share that counts as due soon"},
          {"warn_hours", Kind::Number, 0, 1e6, {}, "the hours before the due time that count as due soon"}}},
        {"mqtt",
         {{"url", Kind::String, 0, 0, {}, "the broker"},
          {"username", Kind::String, 0, 0, {}, ""},
          {"password_file", Kind::String, 0, 0, {}, ""},
          {"ca_file", Kind::String, 0, 0, {}, ""},
          {"plant", Kind::String, 0, 0, {}, ""},
          {"machine_id", Kind::String, 0, 0, {}, ""}}},
    };
    return s;
}

std::string number(double d) {
    std::ostringstream s;
    s << d;
    return s.str();
}

// A value as it stands in the file, for messages.
std::string shown(const toml::node& n) {
    if (auto s = n.value_exact<std::string>()) return "\"" + *s + "\"";
    if (auto i = n.value_exact<std::int64_t>()) return std::to_string(*i);
    if (auto d = n.value_exact<double>()) return number(*d);
    if (auto b = n.value_exact<bool>()) return *b ? "true" : "false";
    if (n.is_table()) return "a table";
    if (n.is_array()) return "an array";
    return "a date or time";
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// One line of the settings file and where it starts (editor lines: CR LF, CR or LF ends one).
struct IniLine {
    std::string text;
    int number;
};

class Checker {
public:
    explicit Checker(const scenario::PanelOptions& o)
        : o_(o), dir_(o.project), root_(fs::path(o.project)), folder_(o.project) {
        while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
    }

    std::vector<Problem> run() {
        std::error_code ec;
        if (!fs::is_directory(root_, ec)) {
            add(dir_, 0, 0, "the project folder does not exist");
            return out_;
        }
        lib_ = tavoline_library_name();
        projectToml();
        variablesToml();
        settle();
        texts();
        ini();
        presetDatabase();
        screenPictures();
        logFolder();
        // Each file's problems together and in the file's order, the files in the order checked.
        std::map<std::string, std::size_t> order;
        for (const auto& p : out_) order.emplace(p.file, order.size());
        std::stable_sort(out_.begin(), out_.end(), [&](const Problem& a, const Problem& b) {
            return std::tuple(order[a.file], a.line, a.column) < std::tuple(order[b.file], b.line, b.column);
        });
        return out_;
    }

private:
    // --- problems and places -------------------------------------------------------------------
    void add(const std::string& file, int line, int column, std::string message) {
        out_.push_back({file, line, line > 0 ? std::max(column, 1) : 0, std::move(message)});
    }
    void at(const std::string& file, const toml::source_region& r, std::string message) {
        add(file, static_cast<int>(r.begin.line), static_cast<int>(r.begin.column), std::move(message));
    }
    // The folder as given, joined with a name below it.
    std::string shownPath(const std::string& rel) const { return dir_ + "/" + rel; }
    std::string shownFull(const std::string& full) const {
        const fs::path rel = fs::path(full).lexically_relative(folder_.root());
        if (rel.empty() || *rel.begin() == "..") return full;
        return shownPath(rel.generic_string());
    }

    // A TOML file of the folder; nullopt when missing (told when required) or not valid (told).
    std::optional<toml::table> parse(const std::string& rel, const char* whenMissing) {
        const std::string file = shownPath(rel);
        if (const std::string away = folder_.outside(rel); !away.empty()) {
            add(file, 0, 0, away);
            return std::nullopt;
        }
        std::error_code ec;
        if (fs::exists(root_ / rel, ec) && !fs::is_regular_file(root_ / rel, ec)) {
            add(file, 0, 0, "not a file");
            return std::nullopt;
        }
        if (!fs::is_regular_file(root_ / rel, ec)) {
            if (whenMissing) add(file, 0, 0, std::string("missing: ") + whenMissing);
            return std::nullopt;
        }
        try {
            return toml::parse_file((root_ / rel).string());
        } catch (const toml::parse_error& e) {
            at(file, e.source(), std::string(e.description()));
            return std::nullopt;
        }
    }

    // A setting's value against its kind and range; true when it is good (a bad one is told).
    bool good(const std::string& file, const std::string& where, const Setting& s, const toml::node& v) {
        const auto bad = [&](const std::string& need) {
            std::string m = where + " must be " + need;
            if (*s.meaning) m += " (" + std::string(s.meaning) + ")";
            at(file, v.source(), m + ", not " + shown(v));
            return false;
        };
        const std::string range = "from " + number(s.lo) + " to " + number(s.hi);
        switch (s.kind) {
            case Kind::Integer: {
                const auto i = v.value_exact<std::int64_t>();
                if (!i || *i < s.lo || *i > s.hi) return bad("a whole number " + range);
                return true;
            }
            case Kind::Number: {
                const auto d = v.is_number() ? v.value<double>() : std::nullopt;
                if (!d || *d < s.lo || *d > s.hi) return bad("a number " + range);
                return true;
            }
            case Kind::String:
                if (!v.is_string()) return bad("a string");
                return true;
            case Kind::Boolean:
                if (!v.is_boolean()) return bad("true or false");
                return true;
            case Kind::Choice: {
                const auto t = v.value_exact<std::string>();
                if (!t || std::find(s.choices.begin(), s.choices.end(), *t) == s.choices.end()) {
                    std::string list;
                    for (const auto& c : s.choices) list += (list.empty() ? "\"" : " or \"") + c + "\"";
                    return bad(list);
                }
                return true;
            }
        }
        return false;
    }

    // --- project.toml ----------------------------------------------------------------------------
    void projectToml() {
        const std::string file = shownPath("project.toml");
        auto t = parse("project.toml", "the panel starts with the default settings");
        if (!t) return;
        project_ = std::move(*t);  // moved: a copy would lose the places in the file
        for (const auto& [key, node] : project_) {
            const std::string name(key.str());
            const Section* sec = schemaSection(name);
            if (!sec) {
                at(file, key.source(), "unknown section [" + name + "]");
                continue;
            }
            section(file, *sec, node);
        }
    }

    static const Section* schemaSection(const std::string& name) {
        for (const Section& s : projectSchema())
            if (name == s.name) return &s;
        return nullptr;
    }

    // The settings of one table of project.toml; a table inside it is a section of its own.
    void section(const std::string& file, const Section& sec, const toml::node& node) {
        const std::string name = sec.name;
        const toml::table* tab = node.as_table();
        if (!tab) {
            at(file, node.source(), "[" + name + "] must be a table");
            return;
        }
        for (const auto& [k, v] : *tab) {
            const std::string setting(k.str());
            if (name == "plc" && setting == "map") {
                registerMap(file, v);
                continue;
            }
            if (const Section* inner = schemaSection(name + "." + setting)) {
                section(file, *inner, v);
                continue;
            }
            const auto s = std::find_if(sec.settings.begin(), sec.settings.end(),
                                        [&](const Setting& x) { return setting == x.key; });
            if (s == sec.settings.end()) {
                at(file, k.source(), "unknown setting '" + setting + "' in [" + name + "]");
                continue;
            }
            if (good(file, "[" + name + "] " + setting, *s, v)) goodSettings_.insert(name + "." + setting);
        }
    }

    // A setting of project.toml that passed its check.
    template <class T>
    std::optional<T> setting(const char* section, const char* key) const {
        if (!goodSettings_.count(std::string(section) + "." + key)) return std::nullopt;
        return project_[section][key].value<T>();
    }

    void registerMap(const std::string& file, const toml::node& node) {
        const toml::table* map = node.as_table();
        if (!map) {
            at(file, node.source(), "[plc.map] must be a table of the members of T_tvl");
            return;
        }
        struct Placed {
            std::string name;
            int address, end;
            toml::source_region where;
        };
        std::vector<Placed> placed;
        std::set<std::string> seen;
        for (const auto& [key, entry] : *map) {
            const std::string name(key.str());
            const std::string where = "[plc.map." + name + "]";
            const BlockMember* member = blockMember(name);
            if (!member) {
                at(file, key.source(), "unknown member '" + name + "' in [plc.map] (T_tvl has " + blockNames() + ")");
                continue;
            }
            seen.insert(name);
            const toml::table* e = entry.as_table();
            if (!e) {
                at(file, entry.source(), where + " must be a table with address, count, bits, word_order, array");
                continue;
            }
            std::optional<std::int64_t> address;
            std::int64_t count = 1, bits = 16;
            bool array = false, arrayGiven = false, whole = true;
            toml::source_region countAt = e->source();
            for (const auto& [k, field] : *e) {
                const std::string f(k.str());
                const toml::node& v = field;  // named, so the lambda below may use it
                const auto integer = [&](std::int64_t lo, std::int64_t hi, const char* need) -> std::optional<std::int64_t> {
                    const auto i = v.value_exact<std::int64_t>();
                    if (!i || *i < lo || *i > hi) {
                        at(file, v.source(), where + " " + f + " must be " + need + ", not " + shown(v));
                        whole = false;
                        return std::nullopt;
                    }
                    return i;
                };
                if (f == "address") {
                    address = integer(0, 65535, "a register from 0 to 65535");
                    if (!address) address = -1;
                } else if (f == "count") {
                    countAt = v.source();
                    if (auto c = integer(1, 65536, "a whole number of at least 1")) count = *c;
                } else if (f == "bits") {
                    const auto b = v.value_exact<std::int64_t>();
                    if (!b || (*b != 16 && *b != 32)) {
                        at(file, v.source(), where + " bits must be 16 or 32, not " + shown(v));
                        whole = false;
                    } else {
                        bits = *b;
                    }
                } else if (f == "word_order") {
                    const auto o = v.value_exact<std::string>();
                    if (!o || (*o != "high_first" && *o != "low_first")) {
                        at(file, v.source(), where + " word_order must be \"high_first\" or \"low_first\", not " + shown(v));
                    }
                } else if (f == "array") {
                    if (!v.is_boolean()) at(file, v.source(), where + " array must be true or false, not " + shown(v));
                    else array = *v.value<bool>(), arrayGiven = true;
                } else {
                    at(file, k.source(), "unknown setting '" + f + "' in " + where);
                }
            }
            if (!address) {
                at(file, e->source(), where + " needs an address");
                continue;
            }
            if (*address < 0 || !whole) continue;
            const std::int64_t end = *address + count * (bits / 16);
            if (end > 65536) {
                at(file, e->source(), where + " lies outside registers 0..65535");
                continue;
            }
            const bool isArray = arrayGiven ? array : count > 1;
            if (member->elements == 0 ? (isArray || count != 1) : (count != member->elements))
                at(file, countAt,
                   where + " count must be " +
                       (member->elements == 0 ? std::string("1 (a single value)") : std::to_string(member->elements)) +
                       ": the controls read " + name + " with " +
                       (member->elements == 0 ? std::string("one value") : std::to_string(member->elements) + " elements"));
            const auto addrNode = (*e)["address"].node();
            placed.push_back({name, static_cast<int>(*address), static_cast<int>(end), addrNode->source()});
        }
        for (const auto& m : kBlock)
            if (!seen.count(m.name))
                at(file, map->source(),
                   "[plc.map] has no member " + std::string(m.name) + ": a map that is given must list every member of T_tvl");
        std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.address < b.address; });
        for (std::size_t i = 1; i < placed.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (placed[j].end > placed[i].address) {
                    at(file, placed[i].where,
                       "[plc.map] " + placed[i].name + " (registers " + std::to_string(placed[i].address) + ".." +
                           std::to_string(placed[i].end - 1) + ") overlaps " + placed[j].name + " (registers " +
                           std::to_string(placed[j].address) + ".." + std::to_string(placed[j].end - 1) + ")");
                    break;
                }
            }
        }
    }

    // --- variables.toml --------------------------------------------------------------------------
    void variablesToml() {
        const std::string file = shownPath("variables.toml");
        auto t = parse("variables.toml", "no runtime variable is defined, so the control's reads fail");
        if (!t) return;
        variables_ = std::move(*t);
        variablesRead_ = true;
        for (const auto& [key, node] : variables_) {
            const std::string name(key.str());
            if (name != "variables" && name != "plc") {
                at(file, key.source(), "unknown section [" + name + "] (variables.toml has [variables] and [plc])");
                continue;
            }
            if (!node.is_table()) at(file, node.source(), "[" + name + "] must be a table");
        }
        if (const toml::table* vars = variables_["variables"].as_table()) {
            for (const auto& [key, node] : *vars) value(file, std::string(key.str()), key.source(), node, -1);
        }
        if (const toml::table* plc = variables_["plc"].as_table()) {
            for (const auto& [key, node] : *plc) {
                const std::string name(key.str());
                if (name == "rates") {
                    const toml::array* r = node.as_array();
                    bool ok = r && r->size() <= 4;
                    if (r)
                        for (const auto& e : *r) ok = ok && e.is_number() && *e.value<double>() >= 0;
                    if (!ok)
                        at(file, node.source(),
                           "[plc] rates must be an array of up to four numbers of 0 or more (stored units per second of "
                           "the counter groups 0..3)");
                } else if (name == "T_tvl") {
                    block(file, node);
                } else {
                    at(file, key.source(), "unknown setting '" + name + "' in [plc] (rates, T_tvl)");
                }
            }
        }
    }

    // One variable or block member: { type, value | values } or a plain value. elements: the
    // count the controls need (-1: any, 0: a single value).
    void value(const std::string& file, const std::string& name, const toml::source_region& where, const toml::node& node,
               int elements) {
        if (const toml::table* e = node.as_table()) {
            bool ok = true;
            for (const auto& [k, v] : *e) {
                const std::string f(k.str());
                if (f != "type" && f != "value" && f != "values") {
                    at(file, k.source(), "unknown key '" + f + "' in '" + name + "' (type, value, values)");
                    ok = false;
                }
            }
            if (!e->get("type")) {
                at(file, node.source(), "'" + name + "' needs a type (int16, int32, double, bool, string)");
                return;
            }
            if (!ok) return;
        }
        try {
            platform::Value v = platform::tomlToValue(node, name);
            if (elements > 0 && (!v.isArray() || v.size() != static_cast<std::size_t>(elements))) {
                at(file, node.source(), "'" + name + "' needs " + std::to_string(elements) + " elements");
                return;
            }
            if (elements == 0 && v.isArray()) {
                at(file, node.source(), "'" + name + "' is a single value, not an array");
                return;
            }
        } catch (const Failure& f) {
            std::string m = f.description();
            if (m.rfind(name, 0) != 0) m = "'" + name + "': " + m;
            at(file, where, m);
        }
    }

    void block(const std::string& file, const toml::node& node) {
        const toml::table* b = node.as_table();
        if (!b) {
            at(file, node.source(), "[plc.T_tvl] must be a table of the members of T_tvl");
            return;
        }
        blockGiven_ = true;
        for (const auto& [key, v] : *b) {
            const std::string name(key.str());
            const BlockMember* m = blockMember(name);
            if (!m) {
                at(file, key.source(), "unknown member '" + name + "' in [plc.T_tvl] (T_tvl has " + blockNames() + ")");
                continue;
            }
            blockSeen_.insert(name);
            value(file, name, key.source(), v, m->elements);
        }
        blockAt_ = b->source();
    }

    // The panel's identity as the session will set it: options, then project.toml, then the variables.
    void settle() {
        const auto variable = [&](const char* name) -> std::optional<std::int64_t> {
            const toml::node* n = variables_["variables"][name].node();
            if (!n) return std::nullopt;
            try {
                return platform::tomlToValue(*n, name).toLong().value();
            } catch (const Failure&) {
                return std::nullopt;
            }
        };
        std::optional<std::int64_t> r = o_.resolution;
        if (!r) r = setting<std::int64_t>("panel", "resolution");
        if (!r) r = variable("parameter<.aufloesung>");
        // The control's own rule: a width outside 800..1280 is drawn at 1280.
        resolution_ = (!r || *r < 800 || *r > 1280) ? 1280 : static_cast<int>(*r);
        machine_ = o_.machine;
        if (!machine_) {
            if (auto m = setting<std::int64_t>("panel", "machine")) machine_ = static_cast<int>(*m);
            else if (auto v = variable("Ch-1.intern<.aktuelle_maschine>")) machine_ = static_cast<int>(*v);
        }
        language_ = o_.language.value_or(setting<std::string>("panel", "language").value_or("en"));
        std::string channel = o_.plc.empty() ? setting<std::string>("plc", "channel").value_or("sim") : o_.plc;
        simulated_ = channel == "sim";

        const std::string file = shownPath("variables.toml");
        if (variablesRead_) {
            std::vector<std::string> needed = {"Ch-1.intern<.ocxname>",           "Ch-1.intern<.aktuelle_maschine>",
                                               "Ch-1.intern<.passwort>",          "parameter<.aufloesung>",
                                               "Ch-1.param_client<.arabisch>",    "Ch-1.intern_tvl<.tvl_anzmodus>",
                                               "Ch-1.intern_tvl<.tvl_interval>"};
            if (machine_) needed.push_back("parameter<.maschinenbez_" + std::to_string(*machine_) + ">");
            for (const auto& n : needed)
                if (!variables_["variables"][n].node())
                    add(file, 0, 0, "no variable '" + n + "' in [variables]: the control's read of it fails");
        }
        if (simulated_ && variablesRead_) {
            for (const auto& m : kBlock) {
                if (blockSeen_.count(m.name)) continue;
                if (blockGiven_)
                    at(file, blockAt_, "[plc.T_tvl] has no member " + std::string(m.name) + " for the simulated PLC");
                else
                    add(file, 0, 0, "no [plc.T_tvl] block: the simulated PLC has no member " + std::string(m.name));
            }
        }
    }

    // --- texts/*.toml ------------------------------------------------------------------------------
    void texts() {
        std::error_code ec;
        const fs::path dir = root_ / "texts";
        std::vector<std::string> files;
        if (fs::is_directory(dir, ec))
            for (const auto& e : fs::directory_iterator(dir, ec))
                if (e.path().extension() == ".toml") files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        const std::string mine = language_ + ".toml";
        if (std::find(files.begin(), files.end(), mine) == files.end()) {
            const std::string m = "missing: the texts of the panel's language '" + language_ + "'";
            if (const toml::node* n = project_["panel"]["language"].node(); n && !o_.language)
                at(shownPath("project.toml"), n->source(), "no text list texts/" + mine + " for language \"" + language_ + "\"");
            else
                add(shownPath("texts/" + mine), 0, 0, m);
        }
        for (const auto& f : files) textList("texts/" + f);
    }

    void textList(const std::string& rel) {
        const std::string file = shownPath(rel);
        auto t = parse(rel, nullptr);
        if (!t) return;
        for (const auto& [g, node] : *t) {
            const std::string group(g.str());
            const toml::table* tab = node.as_table();
            if (!tab) {
                at(file, g.source(), "'" + group + "' stands outside a text group: texts belong in a table such as [Tavoline]");
                continue;
            }
            if (group == "meta") {
                for (const auto& [k, v] : *tab) {
                    if (k.str() != "direction") {
                        at(file, k.source(), "unknown setting '" + std::string(k.str()) + "' in [meta] (direction)");
                        continue;
                    }
                    const auto d = v.value_exact<std::string>();
                    if (!d || (*d != "ltr" && *d != "rtl"))
                        at(file, v.source(), "[meta] direction must be \"ltr\" or \"rtl\", not " + shown(v));
                }
                continue;
            }
            for (const auto& [k, v] : *tab) {
                if (v.is_string()) continue;
                std::string m = "text '" + std::string(k.str()) + "' in [" + group + "] must be a string, not " + shown(v);
                if (v.is_table()) m += " (a key with a dot needs quotes: \"" + std::string(k.str()) + ".1\")";
                at(file, v.is_table() ? k.source() : v.source(), m);
            }
        }
    }

    // --- the settings file -------------------------------------------------------------------------
    void ini() {
        const std::string name = lib_ + "\\" + lib_ + ".ini";
        const std::string full = folder_.fullPath(name);
        const std::string file = shownFull(full);
        if (const std::string away = folder_.outside(name); !away.empty()) {
            add(shownPath(lib_ + "/" + lib_ + ".ini"), 0, 0, away);
            return;
        }
        std::error_code ec;
        if (!fs::is_regular_file(full, ec)) {
            add(file, 0, 0, fs::exists(full, ec) ? "not a file" : "missing: every footer key is shown as not configured");
            return;
        }
        std::ifstream in(full, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const IniSections sections = iniSections(file, iniLines(file, bytes));
        iniMachine(file, sections);
        footerPictures(file, sections);
    }

    // Lines as an editor shows them; the store itself ends lines only at CR LF and CR.
    std::vector<IniLine> iniLines(const std::string& file, const std::string& bytes) {
        std::vector<IniLine> lines;
        int storeLines = 0;
        bool toldLf = false;
        std::string cur;
        int number = 1;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\r' || c == '\n') {
                if (c == '\n' && !toldLf) {
                    add(file, number, static_cast<int>(cur.size()) + 1,
                        "the line ends with LF alone: the settings file needs CR LF line ends, without them the "
                        "lines run together");
                    toldLf = true;
                }
                if (c == '\r') ++storeLines;
                if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
                lines.push_back({cur, number++});
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (!cur.empty()) {
            lines.push_back({cur, number});
            ++storeLines;
        }
        if (storeLines > 5000)
            add(file, 5001, 1, "more than 5000 lines: the settings file is read no further than line 5000");
        return lines;
    }

    struct IniEntry {
        std::string value;
        int line, column;
    };
    struct IniSections {
        std::map<std::string, std::map<int, IniEntry>> entries;  // upper-cased section -> key number -> entry
        std::map<std::string, int> line;                         // where each section starts
    };

    // The sections and keys as the store finds them; every line it would never read is told.
    IniSections iniSections(const std::string& file, const std::vector<IniLine>& lines) {
        IniSections found;
        auto& sections = found.entries;
        auto& sectionLine = found.line;
        std::string section;  // upper-cased; empty before the first header
        bool skip = false;    // a repeated section: its lines never count
        for (const IniLine& l : lines) {
            const std::string& s = l.text;
            if (s.empty()) continue;
            if (s.front() == '[') {
                const std::string u = upper(s);
                const bool header = s.size() > 2 && s.back() == ']' && s.find_first_of(" \t") == std::string::npos;
                const std::string inner = header ? u.substr(1, u.size() - 2) : std::string();
                const bool machine = inner.size() > 7 && inner.rfind("MACHINE", 0) == 0 &&
                                     std::all_of(inner.begin() + 7, inner.end(), [](unsigned char c) { return std::isdigit(c); });
                if (!header) {
                    add(file, l.number, 1, "'" + s + "' is not a section header: nothing else may stand on its line");
                } else if (!machine && inner != "FOOTER") {
                    add(file, l.number, 1, "unknown section " + s + " (the settings file has [Machine<N>] and [Footer])");
                } else if (sectionLine.count(inner)) {
                    add(file, l.number, 1,
                        "section " + s + " again: only the first one, on line " + std::to_string(sectionLine[inner]) + ", counts");
                    section = inner;
                    skip = true;
                    continue;
                } else {
                    sectionLine[inner] = l.number;
                    sections[inner];
                }
                section = header && (machine || inner == "FOOTER") ? inner : std::string();
                skip = section.empty();
                continue;
            }
            if (s.front() == ';' || s.front() == '#' ||
                std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }))
                continue;
            if (skip) continue;
            if (section.empty()) {
                add(file, l.number, 1, "'" + s + "' stands outside any section");
                continue;
            }
            const std::size_t eq = s.find('=');
            std::string key = eq == std::string::npos ? s : s.substr(0, eq);
            const std::string ukey = upper(key);
            int n = 0;
            const bool known = ukey.size() >= 2 && ukey.size() <= 3 && ukey[0] == 'F' &&
                               std::all_of(ukey.begin() + 1, ukey.end(), [](unsigned char c) { return std::isdigit(c); }) &&
                               (n = std::stoi(ukey.substr(1))) >= 1 && n <= 10;
            if (eq == std::string::npos || !known) {
                const std::string trimmed = [&] {
                    std::string k = ukey;
                    k.erase(0, k.find_first_not_of(" \t"));
                    k.erase(k.find_last_not_of(" \t") + 1);
                    return k;
                }();
                if (eq != std::string::npos && trimmed != ukey && trimmed.size() >= 2 && trimmed[0] == 'F')
                    add(file, l.number, 1, "'" + s + "' is never read: no space may stand before the key or before '='");
                else
                    add(file, l.number, 1, "unknown key '" + key + "' in [" + sectionName(section) + "] (F1 to F10)");
                continue;
            }
            auto& entries = sections[section];
            if (entries.count(n)) {
                add(file, l.number, 1,
                    key + " again in [" + sectionName(section) + "]: only the first one, on line " +
                        std::to_string(entries[n].line) + ", counts");
                continue;
            }
            entries[n] = {s.substr(eq + 1), l.number, static_cast<int>(eq) + 2};
            if (section != "FOOTER") {
                const std::string v = upper(s.substr(eq + 1));
                if (v != "TRUE" && v != "FALSE")
                    add(file, l.number, static_cast<int>(eq) + 2,
                        key + "=" + s.substr(eq + 1) + " reads as FALSE: write TRUE or FALSE");
            }
        }
        return found;
    }

    void iniMachine(const std::string& file, const IniSections& sections) {
        if (machine_ && !sections.entries.count("MACHINE" + std::to_string(*machine_)))
            add(file, 0, 0,
                "no section [Machine" + std::to_string(*machine_) + "] for the panel's machine " +
                    std::to_string(*machine_) + ": every footer key is shown as not configured");
    }

    // The pictures of the keys some machine enables, and key 3's at every password level.
    void footerPictures(const std::string& file, const IniSections& sections) {
        const auto f = sections.entries.find("FOOTER");
        if (f == sections.entries.end()) {
            add(file, 0, 0, "no section [Footer]: the footer keys have no pictures");
            return;
        }
        std::set<int> used = {3};
        for (const auto& [sec, entries] : sections.entries) {
            if (sec == "FOOTER") continue;
            for (const auto& [k, e] : entries)
                if (upper(e.value) == "TRUE") used.insert(k);
        }
        const auto& footer = f->second;
        const std::string res = std::to_string(resolution_);
        for (int k : used) {
            auto it = footer.find(k);
            if (it == footer.end()) {
                add(file, sections.line.at("FOOTER"), 1, "[Footer] has no F" + std::to_string(k) + ": footer key " +
                                                       std::to_string(k) + " has no picture");
                continue;
            }
            const IniEntry& e = it->second;
            if (k == 3) {
                for (int level = 0; level <= 5; ++level)
                    picture(e.value + std::to_string(level) + "_" + res + ".gif", file, e.line, e.column,
                            "footer key 3 at password level " + std::to_string(level));
            } else {
                picture(e.value, file, e.line, e.column, "footer key " + std::to_string(k));
            }
        }
    }

    static std::string sectionName(const std::string& upperName) {
        if (upperName == "FOOTER") return "Footer";
        return "Machine" + upperName.substr(7);
    }

    // --- pictures ------------------------------------------------------------------------------------
    // A picture by its project-relative name; the problem is placed at the name's place when it has one.
    void picture(const std::string& name, const std::string& file, int line, int column, const std::string& what) {
        if (name.empty()) {
            add(file, line, column, "the picture of " + what + " has no name");
            return;
        }
        const std::string full = folder_.fullPath(name);
        const bool placed = line > 0;
        const std::string where = placed ? file : shownFull(full);
        const std::string prefix = placed ? "picture '" + name + "' of " + what + ": " : "";
        if (const std::string away = folder_.outside(name); !away.empty()) {
            std::string rel = name;
            std::replace(rel.begin(), rel.end(), '\\', '/');
            add(placed ? file : shownPath(rel), line, column, prefix + away);
            return;
        }
        std::error_code ec;
        if (!fs::is_regular_file(full, ec)) {
            add(where, line, column, placed ? prefix + "missing" : "missing picture (" + what + ")");
            return;
        }
        std::string ext = fs::path(full).extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string fault;
        if (ext == ".gif") {
            try {
                (void)platform::loadGif(full);
            } catch (const Failure& f) {
                fault = "not a picture the panel can load: " + f.description();
            }
        } else if (ext == ".wmf") {
            // A placeable metafile's key, or a plain metafile's header (type 1 or 2, 9 words long).
            std::ifstream in(full, std::ios::binary);
            unsigned char h[4] = {};
            in.read(reinterpret_cast<char*>(h), 4);
            const bool placeable = h[0] == 0xD7 && h[1] == 0xCD && h[2] == 0xC6 && h[3] == 0x9A;
            const bool plain = (h[0] == 1 || h[0] == 2) && h[1] == 0 && h[2] == 9 && h[3] == 0;
            if (in.gcount() != 4 || (!placeable && !plain)) fault = "not a Windows metafile";
        } else {
            fault = "not a GIF or WMF picture";
        }
        if (!fault.empty()) add(where, line, column, placed ? prefix + fault : fault + " (" + what + ")");
    }

    void screenPictures() {
        const std::string res = std::to_string(resolution_);
        const std::string bib = lib_ + "\\" + lib_;
        for (int n = 1; n <= 4; ++n)
            picture(bib + "_Key" + std::to_string(n) + "_" + res + ".gif", {}, 0, 0, "display-mode key " + std::to_string(n));
        picture(bib + "_Key0_" + res + ".gif", {}, 0, 0, "the row keys in display mode 1");
        picture(bib + "_Info_" + res + ".gif", {}, 0, 0, "the row keys in display mode 3");
        picture(bib + "_+_" + res + ".gif", {}, 0, 0, "the zoom-in key");
        picture(bib + "_-_" + res + ".gif", {}, 0, 0, "the zoom-out key");
        for (int k = 0; k <= 3; ++k)
            picture(bib + "_Part" + std::to_string(k) + "_" + res + ".gif", {}, 0, 0, "counter group " + std::to_string(k));
        picture("Standard\\F_Exit_" + res + ".gif", {}, 0, 0, "footer key 11");
        picture("Standard\\F_engine_" + res + ".gif", {}, 0, 0, "footer key 4 at password level 5");
        picture("Standard\\empty_" + res + ".gif", {}, 0, 0, "a footer key that is not configured");
        picture("Standard\\OK.wmf", {}, 0, 0, "footer key 10 while a change waits for confirmation");
        picture("Standard\\ESC.wmf", {}, 0, 0, "footer key 11 while a change waits for confirmation");
    }

    // The error log is written below log/: a link there would take the writes out of the project.
    void logFolder() {
        std::error_code ec;
        if (!fs::is_symlink(root_ / "log", ec)) return;
        const fs::path real = fs::weakly_canonical(root_ / "log", ec);
        const fs::path rel = real.lexically_relative(fs::weakly_canonical(root_, ec));
        if (rel.empty() || *rel.begin() == "..")
            add(shownPath("log"), 0, 0,
                "the log folder leads outside the project folder, to '" + real.string() + "': the error log is written there");
    }

    // --- the preset database -------------------------------------------------------------------------
    void presetDatabase() {
        const std::string name = lib_ + "\\" + lib_ + ".db";
        const std::string full = folder_.fullPath(name);
        const std::string file = shownFull(full);
        if (const std::string away = folder_.outside(name); !away.empty()) {
            add(shownPath(lib_ + "/" + lib_ + ".db"), 0, 0, away);
            return;
        }
        std::error_code ec;
        if (!fs::is_regular_file(full, ec)) {
            add(file, 0, 0, fs::exists(full, ec) ? "not a file"
                                                 : "missing: the access levels of resets and setpoint changes are "
                                                   "neither loaded nor saved");
            return;
        }
        namespace sql = platform::sqlite;
        try {
            sql::Db db = sql::Db::nurLesen(full, 1000);
            sql::Stmt all(db, "SELECT * FROM PRESET_DEFS");
            bool complete = true;
            for (const char* c : {"machine_type", "var_name", "offset_or_bitno", "abs_min", "abs_max", "Min", "Max", "Pass"}) {
                if (all.spalte(c) < 0) {
                    add(file, 0, 0, std::string("table PRESET_DEFS has no column ") + c);
                    complete = false;
                }
            }
            if (!complete) return;
            for (const char* row : {"Reset", "Sollwert"}) {
                sql::Stmt q(db,
                            "SELECT Pass FROM PRESET_DEFS WHERE upper(var_name) = upper(?1) AND offset_or_bitno = 0 AND "
                            "(machine_type = '0' OR (typeof(machine_type) IN ('integer', 'real') AND machine_type = 0))");
                q.bind(1, std::string_view(row));
                if (!q.step()) {
                    add(file, 0, 0,
                        std::string("no row '") + row + "' of machine type 0 and offset 0 in PRESET_DEFS: its access level "
                                                        "cannot be set");
                    continue;
                }
                const bool number = q.typ(0) == sql::Typ::Ganzzahl || q.typ(0) == sql::Typ::Gleitkomma;
                const double pass = number ? q.gleitkomma(0) : -1;
                if (!number || pass < 0 || pass > 5 || pass != static_cast<double>(static_cast<int>(pass)))
                    add(file, 0, 0,
                        std::string("row '") + row + "' has Pass " + (number ? number_(pass) : q.text(0)) +
                            ": an access level is a whole number from 0 to 5");
            }
        } catch (const Failure& f) {
            add(file, 0, 0, "not a preset database: " + f.description());
        }
    }
    static std::string number_(double d) { return number(d); }

    const scenario::PanelOptions& o_;
    std::string dir_;
    fs::path root_;
    platform::ProjectFolder folder_;
    std::string lib_;
    std::vector<Problem> out_;
    toml::table project_, variables_;
    std::set<std::string> goodSettings_;
    bool variablesRead_ = false;
    bool blockGiven_ = false;
    std::set<std::string> blockSeen_;
    toml::source_region blockAt_{};
    int resolution_ = 1280;
    std::optional<int> machine_;
    std::string language_ = "en";
    bool simulated_ = true;
};

}  // namespace

std::vector<Problem> checkProject(const scenario::PanelOptions& options) { return Checker(options).run(); }

bool checkAtStart(const scenario::PanelOptions& options, std::ostream& err) {
    std::error_code ec;
    if (!fs::is_directory(options.project, ec)) return false;
    for (const auto& p : checkProject(options)) err << format(p) << "\n";
    return true;
}

}  // namespace tavoline::check
