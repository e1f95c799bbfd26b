// Settings load and save of TVL: the footer layout read of every show, IniLesen, IniSchreiben.
#include "mglobal/procedure.h"
#include "mglobal/scaling.h"
#include "config/ini_store.h"
#include "config/preset_store.h"
#include "tvl/tvl.h"

namespace tavoline {

namespace {
// The preset database of the library: an SQLite file beside the settings file.
std::string presetDatei(const std::string& bib) { return bib + "\\" + bib + ".db"; }
}  // namespace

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
    p([&] { n = INI_Datenbank_Einlesen(rt(), presetDatei(OCXName), "0", "alle"); });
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
// row now has the old identity.
void TVL::IniSchreiben() {
    Procedure p("IniSchreiben");
    Integer n{0};
    p([&] { n = INI_Datenbank_Einlesen(rt(), presetDatei(OCXName), "0", "alle"); });
    auto uebernehmen = [&](int eintrag, const char* name) {
        Integer k{0};
        p([&] { k = INI_Daten_Lesen(name, 0); });
        if (p.test([&] { return k > 0 && PresetKopie(eintrag).Geladen; }))
            p([&] {
                const std::int64_t zeile = MService().PresetDefs(k).Lesezeichen;
                MService().PresetDefs(k) = PresetKopie(eintrag);
                MService().PresetDefs(k).Lesezeichen = zeile;
            });
    };
    if (p.test([&] { return n > 0; })) {
        uebernehmen(1, "Reset");
        uebernehmen(2, "Sollwert");
    }
    p([&] { INI_Datenbank_Schreiben(rt(), presetDatei(OCXName), "alle"); });
}

}  // namespace tavoline
