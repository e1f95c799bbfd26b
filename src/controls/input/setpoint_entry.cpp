// A touch on a row: a reset request (display modes 0 and 1), the interval entry in the input
// dialog (mode 2) or an information request to the host (mode 3); the input dialog's two events;
// and EingabeDarstellen, which enables and colours the rows by the access levels.
#include "mglobal/procedure.h"
#include "mglobal/scaling.h"
#include "platform/runtime.h"
#include "tvl/tvl.h"

namespace tavoline {

using namespace platform;  // colours

void TVL::Sollwert_MouseDown(Integer Index, Integer, Integer, float, float) {
    Procedure p("Sollwert_MouseDown");
    const Integer stufeVorher = PasswortStufe;
    p([&] { AnmeldungPruefen(); });
    // 1: changes not permitted.
    if (p.test([&] { return !AenderungErlaubt; })) {
        p([&] { rt().hst().messageBox(rt().txt().text("Standard.15000")); });
        return;
    }
    // The touch was aimed at rows drawn for the previous login; they now show the present one.
    if (PasswortStufe != stufeVorher) return;
    // 2: the setup mode edits the access level instead.
    if (p.test([&] { return PasswortModus; })) {
        p([&] { SetupSollwert(Index); });
        return;
    }
    // 3: nothing while a dialog or the tile is open.
    if (DialogAktiv() || ExpansionOffen) return;

    Integer r{0};
    p([&] { r = Zuordnung(Index); });
    if (p.test([&] { return AnzeigeModus == 2; })) {
        p([&] { Wartungen(r).VorgabeGeaendert = true; });
        for (int i = 1; i <= 30; ++i) p([&] { SollWert(i).setEnabled(false); });
        p([&] { SollWert(r).setLowerLimit("0"); });
        p([&] { SollWert(r).setUpperLimit("99999999"); });
        p([&] { Eingabemaske().setEditedField(&SollWert(r)); });
        p([&] { DialogPlatzieren(Eingabemaske(), Index); });
        p([&] { Eingabemaske().setActive(true); });
        p([&] { Eingabemaske().setVisible(true); });
        p([&] { FußzeileFreigabe(false); });
    } else if (p.test([&] { return AnzeigeModus == 0 || AnzeigeModus == 1; })) {
        p([&] {
            Wartungen(r).ResetAngefordert = true;
            Wartungen(r).ResetMarkiert = true;
        });
        p([&] { Tasten(Index).setForeColor(kDunkelgruen); });
        p([&] { WerteGeaendert = true; });
        p([&] { FußzeileFreigabe(false); });
        p([&] { Eingabemaske_Eingabefertig(); });
    } else if (p.test([&] { return AnzeigeModus == 3; })) {
        if (p.test([&] { return Index >= 1 && Index <= 6; })) {
            p([&] { rt().vars().write("Ch-1.intern_tvl<.tvl_interval>", Index); });
            p([&] { rt().proj().request(2110); });
        }
    }
}

void TVL::Eingabemaske_EingabeAenderung() {
    Procedure p("Eingabemaske_EingabeAenderung");
    p([&] { WerteGeaendert = true; });
    p([&] { Fußzeile().setKeyPicture(10, "Standard\\OK.wmf"); });
    p([&] { Fußzeile().setKeyPicture(11, "Standard\\ESC.wmf"); });
    p([&] { Fußzeile().setKeyTextNumber(10, 10000); });
    p([&] { Fußzeile().setKeyTextNumber(11, 10000); });
    p([&] { BestaetigungOffen = true; });
    p([&] { Fußzeile().setKeyEnabled(10, true); });
    p([&] { Fußzeile().setKeyEnabled(11, true); });
}

void TVL::Eingabemaske_Eingabefertig() {
    Procedure p("Eingabemaske_Eingabefertig");
    p([&] { AnmeldungPruefen(); });
    p([&] { Eingabemaske().setActive(false); });
    p([&] { Eingabemaske().setVisible(false); });
    p([&] { EingabeDarstellen(true); });
    if (p.test([&] { return !WerteGeaendert; }))
        p([&] { FußzeileFreigabe(true); });
    else
        p([&] { Eingabemaske_EingabeAenderung(); });
}

void TVL::EingabeDarstellen(bool MitGruen) {
    Procedure p("EingabeDarstellen");
    for (int i = 1; i <= 30; ++i) {
        Integer r{0};
        p([&] { r = Zuordnung(i); });
        p([&] { Tasten(i).setEnabled(ZeileOffen(1) && Wartungen(r).InBenutzung); });
        if (p.test([&] { return Wartungen(r).VorgabeGeaendert; })) {
            p([&] { SollWert(r).setEnabled(Wartungen(r).InBenutzung); });
            p([&] {
                if (!(MitGruen && SollWert(r).foreColor() == kDunkelgruen)) SollWert(r).setForeColor(kSchwarz);
            });
        } else if (p.test([&] { return ZeileOffen(2) && Wartungen(r).InBenutzung; })) {
            p([&] { SollWert(r).setEnabled(true); });
            p([&] { SollWert(r).setForeColor(kSchwarz); });
        } else {
            p([&] { SollWert(r).setEnabled(false); });
            p([&] { SollWert(r).setForeColor(kDunkelgrau); });
        }
        p([&] { Tasten(r).setForeColor(Wartungen(r).ResetAngefordert ? kDunkelgruen : kSchwarz); });
    }
}

void TVL::DialogPlatzieren(platform::Widget& dialog, Integer Index) {
    const float anker = 9600 * MGlobal().SkalierungX;  // the dialog anchor
    if (Index >= 1 && Index <= 15)
        dialog.setLeft(anker);
    else if (Index >= 16 && Index <= 30)
        dialog.setLeft(anker - static_cast<float>(dialog.width()));
}

}  // namespace tavoline
