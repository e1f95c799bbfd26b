// WerteSchreiben: hands the operator's confirmed changes to the PLC (new intervals into
// "tvl_vorgabe", reset requests as bit 15 of "tvl_bits", then the change flag) and returns the
// screen to normal.
//
// A member that cannot be read or written is not written and its items stay pending: the
// confirmation stays open (OK and ESC), the operator is told, and a later OK writes them. The
// change flag is raised only when at least one member reached the PLC.
#include <vector>

#include "mglobal/procedure.h"
#include "platform/product_texts.h"
#include "maintenance/stored_units.h"
#include "maintenance/write_journal.h"
#include "platform/runtime.h"
#include "tvl/tvl.h"

namespace tavoline {

namespace {
// Reads a member for writing back; true when it arrived as the array it must be.
bool lesen(const platform::Runtime& rt, Procedure& p, const char* name, platform::Value& feld) {
    bool ok = false;
    p([&] {
        feld = rt.vars().read(name);
        ok = feld.isArray();
    });
    return ok;
}

// Writes a member back; true when it reached the PLC.
bool senden(const platform::Runtime& rt, Procedure& p, const char* name, const platform::Value& feld) {
    bool gesendet = false;
    p([&] {
        rt.vars().write(name, feld);
        gesendet = true;
    });
    return gesendet;
}
}  // namespace

void TVL::WerteSchreiben() {
    Procedure p("WerteSchreiben");
    bool geschrieben = false;  // at least one member reached the PLC
    bool fehlgeschlagen = false;

    // 2: refresh; pending changes survive it.
    p([&] { WerteLesen(true); });

    // 3: intervals.
    {
        struct Alt {
            int item;
            Long vorgabe, intervall;
        };
        std::vector<Alt> geaendert;
        platform::Value feld;
        if (lesen(rt(), p, "Ch1.T_tvl<.tvl_vorgabe>", feld)) {
            for (int i = 1; i <= 30; ++i) {
                WartungsSatz& w = Wartungen(i);
                if (!p.test([&] { return w.VorgabeGeaendert; })) continue;
                geaendert.push_back({i, w.Vorgabe, w.Intervall});
                p([&] { w.Vorgabe = CLng(SollWert(Zuordnung(i)).value()); });
                p([&] { w.Intervall = CLng(SollWert(Zuordnung(i)).value()); });
                p([&] {
                    platform::Value& e = feld.at(static_cast<std::size_t>(i - 1));
                    e = platform::Value(inGespeichert(w.Vorgabe, w.Gruppe));
                });
            }
            if (senden(rt(), p, "Ch1.T_tvl<.tvl_vorgabe>", feld)) {
                geschrieben = true;
                for (const Alt& a : geaendert) {
                    Wartungen(a.item).VorgabeGeaendert = false;
                    p([&] {
                        SchreibenProtokollieren(*this, "interval", a.item, static_cast<double>(a.vorgabe.value()),
                                                static_cast<double>(Wartungen(a.item).Vorgabe.value()), "written");
                    });
                }
            } else {
                fehlgeschlagen = true;
                // Not written: the interval in effect stays the PLC's until a later OK.
                for (const Alt& a : geaendert) {
                    p([&] {
                        SchreibenProtokollieren(*this, "interval", a.item, static_cast<double>(a.vorgabe.value()),
                                                static_cast<double>(Wartungen(a.item).Vorgabe.value()), "failed");
                    });
                    Wartungen(a.item).Vorgabe = a.vorgabe;
                    Wartungen(a.item).Intervall = a.intervall;
                }
            }
        } else {
            for (const auto& w : Wartungen)
                if (w.VorgabeGeaendert) fehlgeschlagen = true;
        }
    }

    // 4: reset requests as bit 15 of the status words, bits 0..14 unchanged.
    {
        std::vector<int> angefordert;
        platform::Value feld;
        if (lesen(rt(), p, "Ch1.T_tvl<.tvl_bits>", feld)) {
            for (int i = 1; i <= 30; ++i) {
                if (!p.test([&] { return Wartungen(i).ResetAngefordert; })) continue;
                angefordert.push_back(i);
                p([&] {
                    platform::Value& e = feld.at(static_cast<std::size_t>(i - 1));
                    const std::int32_t w = e.toLong();
                    e = platform::Value(Integer::from(static_cast<std::int32_t>(w & 0x7FFF) - 32768));
                });
            }
            if (senden(rt(), p, "Ch1.T_tvl<.tvl_bits>", feld)) {
                geschrieben = true;
                for (int i : angefordert) {
                    Wartungen(i).ResetAngefordert = false;
                    Wartungen(i).ResetMarkiert = false;
                    p([&] {
                        SchreibenProtokollieren(*this, "reset", i, static_cast<double>(Wartungen(i).Istwert.value()), {},
                                                "written");
                    });
                }
            } else {
                fehlgeschlagen = true;
                for (int i : angefordert)
                    p([&] {
                        SchreibenProtokollieren(*this, "reset", i, static_cast<double>(Wartungen(i).Istwert.value()), {},
                                                "failed");
                    });
            }
        } else {
            for (const auto& w : Wartungen)
                if (w.ResetAngefordert) fehlgeschlagen = true;
        }
    }

    // 5: the change flag, only after something was written.
    // Without the flag the PLC does not take the values over: OK must be possible again.
    if (p.test([&] { return geschrieben; }) && !senden(rt(), p, "Ch1.T_tvl<.tvl_aender>", Integer(1)))
        fehlgeschlagen = true;

    if (fehlgeschlagen) {
        // The confirmation stays pending: footer keys 10 and 11 remain OK and ESC.
        WerteGeaendert = true;
        BestaetigungOffen = true;
        p([&] {
            rt().hst().messageBox(
                platform::ProduktText(rt(), platform::kTextSchreibfehler, "Values could not be written to the PLC !"));
        });
        // Marks follow what is still pending; entries still pending keep their green.
        p([&] { EingabeDarstellen(true); });
        p([&] { DatenAnzeigen(); });
        return;
    }
    // 1, 6-8: the confirmation ends, the rows and the footer return to normal.
    p([&] { BestaetigungBeenden("WerteSchreiben"); });
    p([&] { EingabeDarstellen(false); });
    p([&] { FußzeileFreigabe(true); });
    p([&] { DatenAnzeigen(); });
}

}  // namespace tavoline
