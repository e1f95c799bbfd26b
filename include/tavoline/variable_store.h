#pragma once
// The in-memory runtime variables, loaded from the project's variable list. Names of channel
// "Ch1" ("Ch1.T_tvl<.member>") go to the PLC channel; every other name is held here.
#include <map>
#include <string>

#include <tavoline/runtime.h>

namespace tavoline::platform {

class VariableStore : public VariableAccess {
public:
    void load(const std::string& tomlPath);  // [variables]; fails with a clear message
    void define(const std::string& name, Value initial);
    void attachPlc(PlcChannel* plc) { plc_ = plc; }
    PlcChannel* plc() const { return plc_; }

    Value read(const std::string& name) override;
    void write(const std::string& name, const Value& v) override;
    std::vector<std::pair<std::string, Value>> snapshot() override;

    // "Ch1.T_tvl<.tvl_kopf>" -> "tvl_kopf"; empty if the name is not of channel Ch1.
    static std::string plcMember(const std::string& name);

private:
    std::map<std::string, Value> vars_;
    PlcChannel* plc_ = nullptr;
};

}  // namespace tavoline::platform
