// Settings load and save of TVL: the footer layout read of every show, IniLesen, IniSchreiben.
#include <vector>

#include "mglobal/procedure.h"
#include "mglobal/scaling.h"
#include "config/access_journal.h"
#include "config/ini_store.h"
#include "config/preset_store.h"
#include "tvl/tvl.h"

namespace tavoline {

// A step of the show: its failures are reported under the show's name.
void TVL::FußzeileLesen() {
    Procedure p("UserControl_Show");
    const std::string& res = MGlobal().AufloesungText;
    // A missing settings file only makes every lookup come back empty.
    p([&] { OpenIni(rt(), OCXName + "\\" + OCXName + ".ini", true, false); });
    for (int i = 1; i <= 10; ++i) {
        const std::string taste = "F" + std::to_string(i);
        p([&] { FußzeileTasten(i).Frei = InputIniBoolean(rt(), "Machine" + text(MaschinenNummer), taste, false); });
        if (p.test([&] { return FußzeileTasten(i).Frei; }))
            p([&] { FußzeileTasten(i).Bild = InputIniString(rt(), "Footer", taste, true); });
        else
            p([&] { FußzeileTasten(i).Bild = "Standard\\empty_" + res + ".gif"; });
        p([&] {
            const Integer nummer = MaschinenNummer * 100 + 1000 + i;
            Fußzeile().setKeyTextNumber(static_cast<std::uint8_t>(i), nummer.value());
        });
    }
    p([&] { FußzeileTasten(3).Bild = InputIniString(rt(), "Footer", "F3", true) + text(PasswortStufe) + "_" + res + ".gif"; });
    p([&] { CloseIni(); });
}

void TVL::IniLesen() {
    Procedure p("IniLesen");
    Integer n{0};
    p([&] { n = INI_Datenbank_Einlesen(rt(), PresetDatei(OCXName), "0", "alle"); });
    if (p.test([&] { return n > 0; })) {
        Integer k{0};
        p([&] { k = INI_Daten_Lesen("Reset", 0); });
        if (p.test([&] { return k > 0; })) p([&] { PresetKopie(1) = MService().PresetDefs(k); });
        p([&] { k = INI_Daten_Lesen("Sollwert", 0); });
        if (p.test([&] { return k > 0; })) p([&] { PresetKopie(2) = MService().PresetDefs(k); });
    }
}

// Only an entry that holds a known level goes over the stored preset, and it keeps the identity of
// the row just found: so a control that never loaded its levels cannot wipe the database's, and a
// database replaced since the last load is written into the row of that name, not into whichever
// row now has the old identity. A level the supervisor set for an action that had no row gets its
// row in the same write.
void TVL::IniSchreiben() {
    Procedure p("IniSchreiben");
    Integer n{0};
    p([&] { n = INI_Datenbank_Einlesen(rt(), PresetDatei(OCXName), "0", "alle"); });
    struct Neu {
        int eintrag;
        Integer k;
    };
    std::vector<Neu> neu;
    auto uebernehmen = [&](int eintrag, const char* name) {
        Integer k{-1};
        if (p.test([&] { return n > 0; })) p([&] { k = INI_Daten_Lesen(name, 0); });
        if (!p.test([&] { return PresetKopie(eintrag).Geladen; })) return;
        if (p.test([&] { return k > 0; })) {
            p([&] {
                const std::int64_t zeile = MService().PresetDefs(k).Lesezeichen;
                MService().PresetDefs(k) = PresetKopie(eintrag);
                MService().PresetDefs(k).Lesezeichen = zeile;
            });
        } else if (p.test([&] { return PresetKopie(eintrag).Lesezeichen == 0; })) {
            // Never read from a row: the supervisor set it. A row deleted since its load stays deleted.
            p([&] {
                PresetDef d = PresetKopie(eintrag);
                d.var_name = name;
                d.offset_or_bitno = 0;
                neu.push_back({eintrag, INI_Preset_Anfuegen(d)});
            });
        }
    };
    uebernehmen(1, "Reset");
    uebernehmen(2, "Sollwert");
    p([&] { INI_Datenbank_Schreiben(rt(), PresetDatei(OCXName), "alle", "0"); });
    // The entry now names the row it was written into.
    for (const Neu& e : neu)
        p([&] {
            const PresetDef& d = MService().PresetDefs(e.k);
            if (d.Lesezeichen == 0) return;
            PresetKopie(e.eintrag).Lesezeichen = d.Lesezeichen;
            PresetKopie(e.eintrag).var_name = d.var_name;
            PresetKopie(e.eintrag).offset_or_bitno = d.offset_or_bitno;
        });
}

}  // namespace tavoline
