// The access-level setup of a supervisor: in PasswortModus a touch on a row opens the settings
// dialog with the level of the current mode's row action; its finish stores and saves the level.
#include "config/access_journal.h"
#include "mglobal/procedure.h"
#include "mglobal/scaling.h"
#include "tvl/tvl.h"

namespace tavoline {

using namespace platform;  // colours

// Reports as part of the touch that opens it.
void TVL::SetupSollwert(Integer Index) {
    Procedure p("Sollwert_MouseDown");
    if (DialogAktiv() || ExpansionOffen) return;
    if (p.test([&] { return AnzeigeModus == 3; })) return;
    if (p.test([&] { return AnzeigeModus == 2; })) {
        for (int i = 1; i <= 30; ++i) p([&] { SollWert(i).setEnabled(false); });
        for (int i = 1; i <= 30; ++i) p([&] { SollWert(i).setBackColor(kGruen); });
        p([&] { IniEingabe().setEditedField(&SollWert(Zuordnung(Index))); });
        p([&] { PresetIndex = 2; });
    } else {
        for (int i = 1; i <= 30; ++i) p([&] { Tasten(i).setBackColor(kGruen); });
        p([&] { IniEingabe().setEditedField(&SollWert(Zuordnung(Index))); });
        p([&] { PresetIndex = 1; });
    }
    p([&] { IniEingabe().setLevel(PresetKopie(PresetIndex).Pass); });
    p([&] { IniEingabe().setParameterNames("param_i1", "param_i2"); });
    p([&] { DialogPlatzieren(IniEingabe(), Index); });
    p([&] { IniEingabe().setActive(true); });
    p([&] { IniEingabe().setVisible(true); });
    p([&] { IniEingabe().requestFocus(); });
    p([&] { FußzeileFreigabe(false); });
}

void TVL::IniEingabe_EingabeFertig() {
    Procedure p("IniEingabe_EingabeFertig");
    Integer alt{0};
    p([&] { alt = PresetKopie(PresetIndex).Pass; });
    p([&] { AnmeldungPruefen(); });
    // 1: the level is taken only from a supervisor still logged in; otherwise the old level stays
    // and is written back below.
    if (p.test([&] { return PasswortStufe == 5; })) {
        p([&] {
            PresetDef& d = PresetKopie(PresetIndex);
            d.Pass = Integer::from(IniEingabe().level);
            d.Geladen = true;
        });
    }
    p([&] { IniEingabe().setActive(false); });
    p([&] { IniEingabe().setVisible(false); });
    if (p.test([&] { return AnzeigeModus == 2; })) {
        for (int i = 1; i <= 30; ++i) p([&] { SollWert(i).setBackColor(kGrau); });
    } else {
        for (int i = 1; i <= 30; ++i) p([&] { Tasten(i).setBackColor(kGrau); });
    }
    p([&] { IniSchreiben(); });
    // Recorded before the screen shows the new level in effect.
    p([&] { StufeProtokollieren(*this, PresetIndex, alt); });
    p([&] { EingabeDarstellen(false); });
    p([&] { FußzeileFreigabe(true); });
}

void TVL::IniEingabe_LostFocus() {
    Procedure p("IniEingabe_LostFocus");
    if (p.test([&] { return IniEingabe().active; })) p([&] { IniEingabe().requestFocus(); });
}

}  // namespace tavoline
