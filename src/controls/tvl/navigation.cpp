// Keys, footer and navigation of the TVL screen: footer lock and release, the footer keys 4, 10
// and 11, zoom, display modes, the row keys, the "..." keys and the detail tile. Also the checks
// the operator's actions share: which dialog is open, and whether the present login permits.
#include <algorithm>
#include <iterator>

#include "mglobal/procedure.h"
#include "mglobal/scaling.h"
#include "platform/runtime.h"
#include "tvl/tvl.h"

namespace tavoline {

using namespace platform;  // colours

namespace {
std::uint8_t taste(int k) { return static_cast<std::uint8_t>(k); }
std::string exitBild() { return "Standard\\F_Exit_" + MGlobal().AufloesungText + ".gif"; }
std::string engineBild() { return "Standard\\F_engine_" + MGlobal().AufloesungText + ".gif"; }
}  // namespace

void TVL::FußzeileFreigabe(bool Freigabe) {
    Procedure p("FußzeileFreigabe");
    if (p.test([&] { return !Freigabe; })) {
        for (int k = 1; k <= 11; ++k) {
            p([&] { FußzeileFarben(k) = static_cast<std::int32_t>(Fußzeile().keyColour(static_cast<std::int16_t>(k))); });
            p([&] { Fußzeile().setKeyEnabled(taste(k), false); });
            p([&] { Fußzeile().setKeyColour(taste(k), kGrau); });
        }
        return;
    }
    for (int k = 1; k <= 10; ++k) {
        if (k == 4) {
            if (p.test([&] { return PasswortStufe == 5; })) p([&] { Fußzeile().setKeyEnabled(4, true); });
        } else if (k != 9) {
            if (p.test([&] { return FußzeileTasten(k).Frei; })) p([&] { Fußzeile().setKeyEnabled(taste(k), true); });
        }
        p([&] { Fußzeile().setKeyColour(taste(k), static_cast<std::uint32_t>(FußzeileFarben(k))); });
    }
    p([&] { Fußzeile().setKeyEnabled(11, true); });
}

void TVL::Fußzeile_TasteClick(Integer Taste) {
    Procedure p("Fußzeile_TasteClick");
    p([&] { AnmeldungPruefen(); });
    if (Taste == 4) {
        if (DialogAktiv() || BestaetigungOffen) return;
        if (p.test([&] { return PasswortStufe == 5 && !PasswortModus; })) {
            p([&] { PasswortModus = true; });
            p([&] { Fußzeile().setKeyColour(4, kGruen); });
            // Rows of an action without a loaded level open for the supervisor, and close after.
            p([&] { EingabeDarstellen(true); });
        } else if (p.test([&] { return PasswortStufe == 5 && PasswortModus; })) {
            p([&] { PasswortModus = false; });
            p([&] { Fußzeile().setKeyColour(4, kGrau); });
            p([&] { EingabeDarstellen(true); });
        }
    } else if (Taste == 10) {
        p([&] { BestaetigungOffen = false; });
        if (p.test([&] { return WerteGeaendert; })) p([&] { WerteSchreiben(); });
    } else if (Taste == 11) {
        if (p.test([&] { return BestaetigungOffen; })) {
            p([&] { BestaetigungOffen = false; });
            // What an OK left in the PLC without its change flag is withdrawn before the
            // confirmation ends: the PLC must never carry a cancelled change out later.
            if (p.test([&] { return UebergabeOffen(); })) {
                p([&] { UebergabeKlaeren(true); });
                p([&] { Zuruecknehmen(true); });
            }
            if (p.test([&] { return WerteGeaendert; })) p([&] { WerteLesen(false); });
        }
    }
}

void TVL::TasteGross_Click() {
    Procedure p("TasteGross_Click");
    p([&] {
        const auto* stufe = std::find(std::begin(kZoomStufen), std::end(kZoomStufen), ZoomWert.value());
        if (stufe != std::end(kZoomStufen) && stufe != std::begin(kZoomStufen)) ZoomWert = *(stufe - 1);
    });
    p([&] { DatenAnzeigen(); });
}

void TVL::TasteKlein_Click() {
    Procedure p("TasteKlein_Click");
    p([&] {
        const auto* stufe = std::find(std::begin(kZoomStufen), std::end(kZoomStufen), ZoomWert.value());
        if (stufe != std::end(kZoomStufen) && stufe + 1 != std::end(kZoomStufen)) ZoomWert = *(stufe + 1);
    });
    p([&] { DatenAnzeigen(); });
}

void TVL::TasteAnzeige_Click(Integer Index) {
    Procedure p("TasteAnzeige_Click");
    if (DialogAktiv()) return;
    if (p.test([&] { return ExpansionOffen; })) p([&] { TVL_Expansion_Click(); });
    p([&] { AnzeigeModus = Index - 1; });
    p([&] { rt().vars().write("Ch-1.intern_tvl<.tvl_anzmodus>", AnzeigeModus); });
    p([&] { DatenAnzeigen(); });
}

void TVL::TasteAnzeigeSym_Click(Integer Index) {
    Procedure p("TasteAnzeigeSym_Click");
    p([&] { TasteAnzeige_Click(Index); });
}

void TVL::Tasten_Click(Integer Index) {
    Procedure p("Tasten_Click");
    p([&] { Sollwert_MouseDown(Index, 0, 0, 0, 0); });
}

void TVL::Weiter_Click(Integer Index) {
    Procedure p("Weiter_Click");
    if (DialogAktiv()) return;
    if (p.test([&] { return Index == ExpansionZeile && ExpansionOffen; })) {
        p([&] { TVL_Expansion_Click(); });
        return;
    }
    if (p.test([&] { return ExpansionZeile > 0; })) p([&] { Weiter(ExpansionZeile).setBackColor(kGrau); });
    p([&] { Weiter(Index).setBackColor(kGruen); });
    p([&] {
        ExpansionZeile = Index;
        ExpansionOffen = true;
    });
    Widget& kachel = TVL_ExpansionWidget();
    p([&] { kachel.setVisible(false); });
    // Bottom edge level with the bottom of the row's "..." key.
    p([&] {
        const Widget& w = Weiter(Index);
        kachel.setTop(static_cast<float>(HauptBox().top()) + static_cast<float>(w.top()) +
                      static_cast<float>(w.height()) - static_cast<float>(kachel.height()));
    });
    // Over the other column: ending where a right-column row's label begins, or starting right
    // after a left-column row's "..." key.
    p([&] {
        if (Index > 15)
            kachel.setLeft(static_cast<float>(Beschriftung(Index).left()) - static_cast<float>(kachel.width()));
        else
            kachel.setLeft(static_cast<float>(Weiter(Index).left()) + static_cast<float>(Weiter(Index).width()));
    });
    p([&] { WeiterAnzeige(); });
    p([&] { Expansion().setAnzeigen(true); });
    p([&] { kachel.setVisible(true); });
}

void TVL::TVL_Expansion_Click() {
    Procedure p("TVL_Expansion_Click");
    p([&] { Weiter(ExpansionZeile).setBackColor(kGrau); });
    p([&] {
        ExpansionOffen = false;
        ExpansionZeile = 0;
    });
    p([&] { Expansion().setAnzeigen(false); });
    p([&] { TVL_ExpansionWidget().setVisible(false); });
}

bool TVL::DialogAktiv() {
    Procedure p("DialogAktiv");
    bool eingabe = false, ini = false;
    p([&] {
        if (!eingabemaske_) fail(FehlerNr::ObjektFehlt);
        eingabe = eingabemaske_->active;
    });
    p([&] {
        if (!iniEingabe_) fail(FehlerNr::ObjektFehlt);
        ini = iniEingabe_->active;
    });
    return eingabe || ini;
}

void TVL::BestaetigungBeenden(const char* prozedur) {
    Procedure p(prozedur);
    p([&] { WerteGeaendert = false; });
    p([&] { Fußzeile().setKeyColour(10, kGrau); });
    p([&] { Fußzeile().setKeyEnabled(10, false); });
    p([&] { FußzeileFarben(10) = static_cast<std::int32_t>(kGrau); });
    p([&] { Fußzeile().setKeyPicture(10, FußzeileTasten(10).Bild); });
    p([&] { Fußzeile().setKeyPicture(11, exitBild()); });
    p([&] { Fußzeile().setKeyTextNumber(10, MaschinenNummer * 100 + 1010); });
    p([&] { Fußzeile().setKeyTextNumber(11, MaschinenNummer * 100 + 1011); });
}

bool TVL::StufeReicht(int presetEintrag) const {
    const PresetDef& d = PresetKopie(presetEintrag);
    return d.Geladen && d.Pass <= PasswortStufe;
}

bool TVL::ZeileOffen(int presetEintrag) const {
    return StufeReicht(presetEintrag) || (PasswortModus && PasswortStufe == 5 && !PresetKopie(presetEintrag).Geladen);
}

// The login can change at any time in the runtime; it is taken afresh here. An open dialog is
// left as it is: its finish re-applies the rows by the new level and releases the footer, so only
// what does not disturb it happens at once (footer key 4 disabled or given its picture, the setup
// mode ended). Footer key 4 is enabled only while the footer is not held by a dialog or a
// pending confirmation; the release that ends them enables it by the level.
void TVL::AnmeldungPruefen() {
    Procedure p("AnmeldungPruefen");
    p([&] { AenderungErlaubt = rt().proj().changePermission() != 0; });
    Integer neu = PasswortStufe;
    p([&] { neu = rt().vars().read("Ch-1.intern<.passwort>").toInteger(); });
    if (neu != PasswortStufe) {
        PasswortStufe = neu;
        const bool offen = DialogAktiv();
        // With MitGruen, a pending entry keeps its green mark.
        if (!offen) p([&] { EingabeDarstellen(true); });
        if (PasswortStufe == 5) {
            p([&] { Fußzeile().setKeyPicture(4, engineBild()); });
            if (!offen && !BestaetigungOffen) p([&] { Fußzeile().setKeyEnabled(4, true); });
        } else {
            p([&] { Fußzeile().setKeyEnabled(4, false); });
        }
    }
    if (PasswortModus && PasswortStufe < 5) {
        PasswortModus = false;
        p([&] { Fußzeile().setKeyColour(4, kGrau); });
        // A later release must not bring the green back.
        p([&] { FußzeileFarben(4) = static_cast<std::int32_t>(kGrau); });
    }
}

}  // namespace tavoline
