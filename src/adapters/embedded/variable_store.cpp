#include "embedded/variable_store.h"

#include <toml++/toml.h>

#include "common/failure.h"
#include "embedded/toml_values.h"

namespace tavoline::platform {

std::string VariableStore::plcMember(const std::string& name) {
    static const std::string prefix = "Ch1.T_tvl<.";
    if (name.size() <= prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0 || name.back() != '>')
        return {};
    return name.substr(prefix.size(), name.size() - prefix.size() - 1);
}

void VariableStore::load(const std::string& tomlPath) {
    toml::table t;
    try {
        t = toml::parse_file(tomlPath);
    } catch (const toml::parse_error& e) {
        fail(FehlerNr::UngueltigerAufruf, "Variable list '" + tomlPath + "' is not valid: " + std::string(e.description()));
    }
    if (const toml::table* vars = t["variables"].as_table())
        for (const auto& [k, v] : *vars) define(std::string(k.str()), tomlToValue(v, std::string(k.str())));
}

void VariableStore::define(const std::string& name, Value initial) { vars_[name] = std::move(initial); }

Value VariableStore::read(const std::string& name) {
    if (const std::string m = plcMember(name); !m.empty()) {
        ++plcReads_.tried;
        if (!plc_) fail(FehlerNr::UngueltigerAufruf, "Channel Ch1 is not connected");
        Value v = plc_->readMember(m);
        ++plcReads_.succeeded;
        return v;
    }
    auto it = vars_.find(name);
    if (it == vars_.end()) fail(FehlerNr::UngueltigerAufruf, "Variable '" + name + "' is not defined");
    return it->second;
}

void VariableStore::write(const std::string& name, const Value& v) {
    if (const std::string m = plcMember(name); !m.empty()) {
        if (!plc_) fail(FehlerNr::UngueltigerAufruf, "Channel Ch1 is not connected");
        plc_->writeMember(m, v);
        return;
    }
    auto it = vars_.find(name);
    if (it == vars_.end()) fail(FehlerNr::UngueltigerAufruf, "Variable '" + name + "' is not defined");
    it->second = it->second.type() == ValueType::Empty ? v : coerce(v, it->second.type());
}

std::vector<std::pair<std::string, Value>> VariableStore::snapshot() {
    std::vector<std::pair<std::string, Value>> out(vars_.begin(), vars_.end());
    if (plc_) {
        for (const auto& m : plc_->members()) {
            try {
                out.emplace_back("Ch1.T_tvl<." + m + ">", plc_->readMember(m));
            } catch (...) {
                out.emplace_back("Ch1.T_tvl<." + m + ">", Value());
            }
        }
    }
    return out;
}

}  // namespace tavoline::platform
