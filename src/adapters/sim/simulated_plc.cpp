#include "sim/simulated_plc.h"

#include <cmath>

#include <toml++/toml.h>

#include "common/checked_int.h"
#include "common/failure.h"

namespace tavoline::platform {

void SimulatedPlc::loadProgram(const std::string& tomlPath) {
    load(tomlPath);
    toml::table t = toml::parse_file(tomlPath);
    if (const toml::array* r = t["plc"]["rates"].as_array()) {
        for (std::size_t g = 0; g < 4 && g < r->size(); ++g) rates[g] = (*r)[g].value_or(0.0);
    }
}

void SimulatedPlc::advance(double seconds) {
    if (counting_ && members_.count("tvl_kopf")) {
        Value& kopf = member("tvl_kopf");
        for (std::size_t g = 0; g < 4 && g + 1 < kopf.size(); ++g) {
            carry_[g] += rates[g] * seconds;
            const double whole = std::floor(carry_[g]);
            carry_[g] -= whole;
            const Long next = Long::from(static_cast<std::int64_t>(kopf.at(g + 1).toLong().value()) +
                                         static_cast<std::int64_t>(whole));
            kopf.at(g + 1) = coerceLike(kopf.at(g + 1), next.value());
        }
    }
    takeOver();
}

Value SimulatedPlc::coerceLike(const Value& like, std::int32_t v) {
    return like.type() == ValueType::Int16 ? Value(Integer::from(v)) : Value(std::int32_t{v});
}

void SimulatedPlc::takeOver() {
    if (!takingOver_ || !members_.count("tvl_aender") || members_["tvl_aender"].toInteger() != 1) return;
    Value& bits = member("tvl_bits");
    Value& ist = member("tvl_istwert");
    Value& letzter = member("tvl_letzter");
    const Value& kopf = member("tvl_kopf");
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const std::int32_t w = bits.at(i).toLong().value();
        if ((w & 0x8000) == 0) continue;
        int g = 0;
        if (w & 1) g = 0;
        else if (w & 2) g = 1;
        else if (w & 4) g = 2;
        else if (w & 8) g = 3;
        letzter.at(i) = coerceLike(letzter.at(i), ist.at(i).toLong().value());
        ist.at(i) = coerceLike(ist.at(i), kopf.at(static_cast<std::size_t>(g) + 1).toLong().value());
        bits.at(i) = Value(static_cast<std::int16_t>(w & 0x7FFF));
    }
    members_["tvl_aender"] = Value(std::int16_t{0});
}

}  // namespace tavoline::platform
