#pragma once
// Stored units of the PLC block: groups 0, 1 and 2 store tenths of a counter unit, group 3 whole
// units. Reading rounds down towards minus infinity (-15 tenths give -2).
#include <cmath>

#include "common/checked_int.h"
#include "platform/value.h"

namespace tavoline {

inline Long ausGespeichert(const platform::Value& v, Integer gruppe) {
    const double d = v.toDouble();
    return Long::fromDouble(gruppe == 3 ? std::floor(d) : std::floor(d / 10.0));
}

inline Long inGespeichert(Long ganz, Integer gruppe) { return gruppe == 3 ? ganz : ganz * 10; }

// The counter group from a status word: the lowest set bit among bits 0..3; none set gives 0.
inline Integer gruppeAusStatus(std::int32_t w) {
    if (w & 1) return Integer(0);
    if (w & 2) return Integer(1);
    if (w & 4) return Integer(2);
    if (w & 8) return Integer(3);
    return Integer(0);
}

}  // namespace tavoline
