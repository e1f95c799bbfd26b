#pragma once
// Pending changes as the operator's entries leave them, for tests of the PLC write.
#include "tvl/tvl.h"

namespace tavoline::test {

inline void pendingInterval(TVL& t, int item, double value) {
    t.Wartungen(item).VorgabeGeaendert = true;
    t.SollWert(item).setValue(value);
    t.WerteGeaendert = true;
}

inline void pendingReset(TVL& t, int item) {
    t.Wartungen(item).ResetAngefordert = true;
    t.Wartungen(item).ResetMarkiert = true;
    t.WerteGeaendert = true;
}

}  // namespace tavoline::test
