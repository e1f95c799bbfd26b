// WerteLesen: reads the PLC block T_tvl, derives every item's group, counter, factor and remaining
// value, and has the screen redrawn.
#include <cmath>
#include <optional>

#include "mglobal/procedure.h"
#include "maintenance/stored_units.h"
#include "platform/runtime.h"
#include "tvl/tvl.h"

namespace tavoline {

namespace {
// Reads one member; a failed read is reported once and the steps that depend on it are skipped,
// so the records keep what it would have replaced and no other member's data stands in.
std::optional<platform::Value> lies(const platform::Runtime& rt, Procedure& p, const char* name) {
    std::optional<platform::Value> v;
    p([&] { v = rt.vars().read(name); });
    return v;
}
}  // namespace

void TVL::WerteLesen(bool NurLesen) {
    Procedure p("WerteLesen");
    // 1: a full read ends the confirmation state of the footer.
    if (p.test([&] { return !NurLesen; })) p([&] { BestaetigungBeenden("WerteLesen"); });

    // 2: header values; slot 5 is taken unscaled.
    if (const auto kopf = lies(rt(), p, "Ch1.T_tvl<.tvl_kopf>")) {
        for (int k = 1; k <= 10; ++k) {
            p([&] {
                const double v = kopf->at(static_cast<std::size_t>(k - 1)).toDouble();
                const Long n = Long::fromDouble(k == 5 ? std::floor(v) : std::floor(v / 10.0));
                const std::string t = text(n);
                if (KopfWert(k).text() != t) KopfWert(k).setText(t);
                Kopf(k) = n;
            });
        }
    }
    // 3: factors in thousandths; a factor of 0 counts as 1.
    if (const auto faktor = lies(rt(), p, "Ch1.T_tvl<.tvl_faktor>")) {
        for (int k = 3; k <= 5; ++k)
            p([&] { Faktoren(k) = faktor->at(static_cast<std::size_t>(k - 3)).toDouble() / 1000.0; });
    }
    for (int k = 1; k <= 10; ++k) p([&] {
            if (Faktoren(k) == 0) Faktoren(k) = 1;
        });
    // 4: groups from the status words.
    if (const auto bits = lies(rt(), p, "Ch1.T_tvl<.tvl_bits>")) {
        for (int i = 1; i <= 30; ++i) {
            p([&] {
                WartungsSatz& w = Wartungen(i);
                w.Gruppe = gruppeAusStatus(bits->at(static_cast<std::size_t>(i - 1)).toLong());
                w.Zaehler = Kopf(w.Gruppe + 2);
                w.Faktor = Faktoren(w.Gruppe + 2);
            });
        }
    }
    // 5: intervals; a pending change keeps its Vorgabe, Intervall and entry field.
    if (const auto vorgabe = lies(rt(), p, "Ch1.T_tvl<.tvl_vorgabe>")) {
        for (int i = 1; i <= 30; ++i) {
            WartungsSatz& w = Wartungen(i);
            if (p.test([&] { return !NurLesen; })) p([&] { w.VorgabeGeaendert = false; });
            if (p.test([&] { return !w.VorgabeGeaendert; })) {
                p([&] { w.Vorgabe = ausGespeichert(vorgabe->at(static_cast<std::size_t>(i - 1)), w.Gruppe); });
                p([&] { w.Intervall = w.Vorgabe; });
                p([&] {
                    platform::Widget& feld = SollWert(Zuordnung(i));
                    if (feld.value() != w.Vorgabe) feld.setValue(w.Vorgabe);
                });
            }
        }
    } else if (!NurLesen) {
        // The PLC's intervals could not be read: the discarded entries show the last values read.
        for (int i = 1; i <= 30; ++i) {
            p([&] {
                WartungsSatz& w = Wartungen(i);
                w.VorgabeGeaendert = false;
                platform::Widget& feld = SollWert(Zuordnung(i));
                if (feld.value() != w.Vorgabe) feld.setValue(w.Vorgabe);
            });
        }
    }
    // 6-7: reference and last values.
    if (const auto ist = lies(rt(), p, "Ch1.T_tvl<.tvl_istwert>")) {
        for (int i = 1; i <= 30; ++i)
            p([&] { Wartungen(i).Istwert = ausGespeichert(ist->at(static_cast<std::size_t>(i - 1)), Wartungen(i).Gruppe); });
    }
    if (const auto letzter = lies(rt(), p, "Ch1.T_tvl<.tvl_letzter>")) {
        for (int i = 1; i <= 30; ++i)
            p([&] {
                Wartungen(i).Letzter = ausGespeichert(letzter->at(static_cast<std::size_t>(i - 1)), Wartungen(i).Gruppe);
            });
    }
    // 8: reset flags.
    for (int i = 1; i <= 30; ++i) {
        WartungsSatz& w = Wartungen(i);
        if (p.test([&] { return !NurLesen; })) p([&] { w.ResetAngefordert = false; });
        if (p.test([&] { return !w.ResetAngefordert; })) p([&] { w.ResetMarkiert = false; });
    }
    // 9: remaining values in 32-bit arithmetic; an overflow leaves Rest unchanged.
    for (int i = 1; i <= 30; ++i)
        p([&] {
            WartungsSatz& w = Wartungen(i);
            w.Rest = static_cast<double>((w.Istwert + w.Intervall - w.Zaehler).value());
        });
    // 10-11.
    if (p.test([&] { return !NurLesen; })) {
        p([&] { EingabeDarstellen(false); });
        p([&] { FußzeileFreigabe(true); });
    }
    p([&] { DatenAnzeigen(); });
}

}  // namespace tavoline
