#pragma once
// The simulated PLC program behind T_tvl: the four group counters advance at configured rates,
// and a raised change flag is taken over: every item with bit 15 set stores its old reference
// value as the last value, takes its group's counter as the new reference value and clears bit 15;
// written intervals simply stay; then the flag goes back to 0.
#include <array>
#include <string>

#include "embedded/memory_plc.h"

namespace tavoline::platform {

class SimulatedPlc : public MemoryPlc {
public:
    // Loads [plc.T_tvl] and the counter rates [plc] rates = [g0, g1, g2, g3] (stored units/second).
    void loadProgram(const std::string& tomlPath);
    void advance(double seconds) override;
    void setCounting(bool on) { counting_ = on; }
    bool counting() const { return counting_; }
    // One PLC cycle's takeover of the change flag (also run by advance); nothing while the
    // program is told not to take changes over (a PLC that is stuck, for tests).
    void takeOver();
    void setTakingOver(bool on) { takingOver_ = on; }
    std::array<double, 4> rates{0, 0, 0, 0};

private:
    static Value coerceLike(const Value& like, std::int32_t v);
    bool counting_ = true;
    bool takingOver_ = true;
    std::array<double, 4> carry_{0, 0, 0, 0};
};

}  // namespace tavoline::platform
