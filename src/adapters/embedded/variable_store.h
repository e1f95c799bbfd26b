#pragma once
// The in-memory runtime variables, loaded from the project's variable list. Names of channel
// "Ch1" ("Ch1.T_tvl<.member>") go to the PLC channel; every other name is held here.
#include <cstdint>
#include <map>
#include <string>

#include "platform/runtime.h"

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

    // The controls' reads of channel Ch1 so far, and how many of them came back with a value (a
    // run tells a PLC that never answered from one that answered sometimes).
    struct PlcReads {
        std::uint64_t tried = 0, succeeded = 0;
    };
    PlcReads plcReads() const { return plcReads_; }

    // "Ch1.T_tvl<.tvl_kopf>" -> "tvl_kopf"; empty if the name is not of channel Ch1.
    static std::string plcMember(const std::string& name);

private:
    std::map<std::string, Value> vars_;
    PlcChannel* plc_ = nullptr;
    PlcReads plcReads_;
};

}  // namespace tavoline::platform
