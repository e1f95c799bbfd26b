#pragma once
// The PLC data block T_tvl held in memory, loaded from the project's variable list ([plc.T_tvl]).
#include <map>
#include <string>

#include "platform/runtime.h"

namespace tavoline::platform {

class MemoryPlc : public PlcChannel {
public:
    // Loads [plc.T_tvl] of a variables TOML file; fails with a clear message on a bad file.
    void load(const std::string& tomlPath);
    void define(const std::string& member, Value initial);

    Value readMember(const std::string& member) override;
    void writeMember(const std::string& member, const Value& v) override;
    std::vector<std::string> members() override;
    WriteResult writeElements(const std::string& member, std::size_t first, const std::vector<Value>& values) override;
    WriteResult maskWrite(const std::string& member, std::size_t element, std::uint16_t andMask,
                          std::uint16_t orMask) override;
    Value readBack(const std::string& member) override;
    int takeoverSeconds() const override { return takeoverS; }
    int takeoverS = 10;

    // Sets one element of a member (scenario command `plc MEMBER ELEMENT VALUE`).
    void setElement(const std::string& member, std::size_t element, const Value& v);

    // Fault injection for tests: the next reads/writes of a member fail (a failed write leaves
    // the member as it was); a write of a member in `lostAnswers` lands but reports Unknown, one
    // in `lostRequests` does not land and reports Unknown.
    std::map<std::string, bool> failReads, failWrites, lostAnswers, lostRequests;

protected:
    Value& member(const std::string& name);
    std::map<std::string, Value> members_;
};

}  // namespace tavoline::platform
