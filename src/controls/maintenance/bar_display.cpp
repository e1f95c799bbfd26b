// BarAnzeigen: one row's bar from the item's remaining value on the common zoom scale.
#include <algorithm>

#include "mglobal/procedure.h"
#include "tvl/tvl.h"

namespace tavoline {

void TVL::BarAnzeigen(Integer r, Integer s) {
    Procedure p("BarAnzeigen");
    WartungsSatz* w = nullptr;
    p([&] { w = &Wartungen(s); });
    if (!w) return;
    // Writes only what changed: the screen is redrawn every second.
    if (p.test([&] { return w->Zaehler != 0 && w->InBenutzung; })) {
        double prozent = 0;
        p([&] { w->RestStunden = w->Rest * w->Faktor; });
        p([&] { prozent = w->RestStunden * 100.0 / static_cast<double>(ZoomWert.value()); });
        p([&] { prozent = std::clamp(prozent, 0.0, 100.0); });
        p([&] {
            if (Anzeige(r).value() != prozent) Anzeige(r).setValue(prozent);
        });
        p([&] {
            if (Anzeige(r).rangeEnd() != 100) Anzeige(r).setRangeEnd(100);
        });
    } else {
        p([&] {
            if (Anzeige(r).rangeEnd() != 0) Anzeige(r).setRangeEnd(0);
        });
    }
}

}  // namespace tavoline
