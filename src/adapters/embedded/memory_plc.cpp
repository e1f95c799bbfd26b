#include "embedded/memory_plc.h"

#include <toml++/toml.h>

#include "common/failure.h"
#include "embedded/toml_values.h"

namespace tavoline::platform {

void MemoryPlc::load(const std::string& tomlPath) {
    toml::table t;
    try {
        t = toml::parse_file(tomlPath);
    } catch (const toml::parse_error& e) {
        fail(FehlerNr::UngueltigerAufruf, "Variable list '" + tomlPath + "' is not valid: " + std::string(e.description()));
    }
    const toml::table* block = t["plc"]["T_tvl"].as_table();
    if (!block) return;
    for (const auto& [k, v] : *block) define(std::string(k.str()), tomlToValue(v, "plc.T_tvl." + std::string(k.str())));
}

void MemoryPlc::define(const std::string& m, Value initial) { members_[m] = std::move(initial); }

Value& MemoryPlc::member(const std::string& name) {
    auto it = members_.find(name);
    if (it == members_.end()) fail(FehlerNr::UngueltigerAufruf, "PLC member '" + name + "' does not exist");
    return it->second;
}

Value MemoryPlc::readMember(const std::string& m) {
    if (failReads.count(m) && failReads[m]) fail(FehlerNr::UngueltigerAufruf, "Read of PLC member '" + m + "' failed");
    return member(m);
}

void MemoryPlc::writeMember(const std::string& m, const Value& v) {
    if (failWrites.count(m) && failWrites[m]) fail(FehlerNr::UngueltigerAufruf, "Write of PLC member '" + m + "' failed");
    Value& cur = member(m);
    if (cur.isArray()) {
        if (!v.isArray() || v.size() != cur.size())
            fail(FehlerNr::Typenkonflikt, "PLC member '" + m + "' needs " + std::to_string(cur.size()) + " elements");
        for (std::size_t i = 0; i < cur.size(); ++i) cur.at(i) = coerce(v.at(i), cur.elementType());
    } else {
        cur = coerce(v, cur.type());
    }
}

namespace {
bool on(const std::map<std::string, bool>& faults, const std::string& m) {
    const auto it = faults.find(m);
    return it != faults.end() && it->second;
}
}  // namespace

WriteResult MemoryPlc::writeElements(const std::string& m, std::size_t first, const std::vector<Value>& values) {
    if (on(failWrites, m)) return {WriteOutcome::Failed, "Write of PLC member '" + m + "' failed"};
    if (on(lostRequests, m)) return {WriteOutcome::Unknown, "No answer to the write of PLC member '" + m + "'"};
    Value& cur = member(m);
    const std::size_t size = cur.isArray() ? cur.size() : 1;
    if (first + values.size() > size)
        fail(FehlerNr::IndexAusserhalb, "PLC member '" + m + "' has " + std::to_string(size) + " elements");
    Value next = cur;  // all or nothing: a value that does not fit leaves the member as it was
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (next.isArray()) next.at(first + i) = coerce(values[i], next.elementType());
        else next = coerce(values[i], next.type());
    }
    cur = std::move(next);
    if (on(lostAnswers, m)) return {WriteOutcome::Unknown, "No answer to the write of PLC member '" + m + "'"};
    return {};
}

WriteResult MemoryPlc::maskWrite(const std::string& m, std::size_t element, std::uint16_t andMask,
                                 std::uint16_t orMask) {
    const Value& cur = member(m);
    const Value& e = cur.isArray() ? cur.at(element) : cur;
    const auto old = static_cast<std::uint16_t>(e.toLong().value());
    const auto word = static_cast<std::uint16_t>((old & andMask) | (orMask & ~andMask));
    return writeElements(m, element, {Value(static_cast<std::int16_t>(word))});
}

Value MemoryPlc::readBack(const std::string& m) { return readMember(m); }

std::vector<std::string> MemoryPlc::members() {
    std::vector<std::string> out;
    for (const auto& [k, v] : members_) out.push_back(k);
    return out;
}

void MemoryPlc::setElement(const std::string& m, std::size_t e, const Value& v) {
    Value& cur = member(m);
    if (!cur.isArray()) {
        if (e != 0) fail(FehlerNr::IndexAusserhalb);
        cur = coerce(v, cur.type());
        return;
    }
    cur.at(e) = coerce(v, cur.elementType());
}

}  // namespace tavoline::platform
