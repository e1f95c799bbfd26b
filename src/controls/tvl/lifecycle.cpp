// Creation, show, refresh, resize and teardown of the TVL control.
#include "mglobal/error_reporting.h"
#include "mglobal/files.h"
#include "mglobal/procedure.h"
#include "mglobal/scaling.h"
#include "platform/runtime.h"
#include "tvl/tvl.h"

namespace tavoline {

namespace {
std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}
// A language text exists: it does not start with "@" and is not blank.
bool textVorhanden(const std::string& t) { return !(t.empty() || t.front() == '@') && !trim(t).empty(); }
}  // namespace

void TVL::UserControl_Initialize() {
    Procedure p("UserControl_Initialize");
    const auto vars = [this]() -> platform::VariableAccess& { return rt_.vars(); };
    p([&] { OCXName = HoleOCXNamen(); });
    p([&] { vars().write("Ch-1.intern<.ocxname>", OCXName); });
    p([&] { MaschinenNummer = vars().read("Ch-1.intern<.aktuelle_maschine>").toInteger(); });
    p([&] { MaschinenName = vars().read("parameter<.maschinenbez_" + text(MaschinenNummer) + ">").toString(); });
    p([&] {
        WerteGeaendert = false;
        PasswortModus = false;
        BestaetigungOffen = false;
    });
    p([&] { eingabemaske_->setActive(false); });
    p([&] { eingabemaske_->setVisible(false); });
    p([&] { iniEingabe_->setActive(false); });
    p([&] { iniEingabe_->setVisible(false); });
    p([&] { AenderungErlaubt = rt().proj().changePermission() != 0; });
    p([&] { PasswortStufe = vars().read("Ch-1.intern<.passwort>").toInteger(); });
    for (int k = 1; k <= 11; ++k) p([&] { FußzeileFarben(k) = platform::kGrau; });
    Layout();
    for (int i = 1; i <= 30; ++i) p([&] { ZuletztJeSatz(i).Gruppe = -1; });
    p([&] { ModusAngezeigt = -1; });
    p([&] { ZoomWert = 500; });
    for (int i = 1; i <= 30; ++i) p([&] { Zuordnung(i) = static_cast<std::int16_t>(i); });
    std::string t;
    p([&] { t = rt().txt().text("@Tavoline." + MaschinenName + ".1"); });
    if (p.test([&] { return t.empty() || t.front() != '@'; })) p([&] { TasteAnzeige(4).setVisible(true); });
}

void TVL::UserControl_Show() {
    Procedure p("UserControl_Show");
    const std::string& res = MGlobal().AufloesungText;
    const std::string bib = OCXName + "\\" + OCXName;
    // 1: footer layout, with the text numbers of keys 1..10.
    p([&] { FußzeileLesen(); });
    // 2-4: header texts, right header column, items in use.
    for (int i = 1; i <= 10; ++i) p([&] { KopfText(i).setText("@Tavoline." + std::to_string(i)); });
    for (int i = 6; i <= 10; ++i) {
        std::string t;
        bool gefunden = false;
        p([&] {
            t = rt().txt().text("@Tavoline." + std::to_string(i));
            gefunden = true;
        });
        // A failed lookup is reported and never makes a line visible.
        if (gefunden && p.test([&] { return textVorhanden(t); })) {
            p([&] { KopfText(i).setVisible(true); });
            p([&] { KopfSym(i).setVisible(true); });
            p([&] { KopfWert(i).setVisible(true); });
        }
    }
    for (int i = 1; i <= 30; ++i) {
        std::string t;
        bool gefunden = false;
        p([&] {
            t = rt().txt().text("@Tavoline." + std::to_string(100 + i));
            gefunden = true;
        });
        if (gefunden && p.test([&] { return textVorhanden(t); })) p([&] { Wartungen(i).InBenutzung = true; });
        p([&] { Wartungen(i).Text = "@Tavoline." + std::to_string(100 + i); });
    }
    // 5: the display mode chosen last.
    p([&] { AnzeigeModus = rt().vars().read("Ch-1.intern_tvl<.tvl_anzmodus>").toInteger(); });
    // 6-9: pictures.
    for (int i = 1; i <= 4; ++i) {
        p([&] { TasteAnzeigeSym(i).setPicture(LadeBild(rt(), bib + "_Key" + std::to_string(i) + "_" + res + ".gif")); });
        p([&] {
            TasteAnzeigeSym(i).setLeft((TasteAnzeige(i).width() - TasteAnzeigeSym(i).width()) / 2);
        });
        p([&] {
            TasteAnzeigeSym(i).setTop((TasteAnzeige(i).height() - TasteAnzeigeSym(i).height()) / 2);
        });
        p([&] { TasteAnzeigeSym(i).setVisible(true); });
    }
    for (int g = 0; g <= 3; ++g)
        p([&] { KopfSym(g + 2).setPicture(LadeBild(rt(), bib + "_Part" + std::to_string(g) + "_" + res + ".gif")); });
    p([&] { BildReset = LadeBild(rt(), bib + "_Key0_" + res + ".gif"); });
    p([&] { BildInfo = LadeBild(rt(), bib + "_Info_" + res + ".gif"); });
    p([&] { tasteGross_->setPicture(LadeBild(rt(), bib + "_+_" + res + ".gif")); });
    p([&] { tasteKlein_->setPicture(LadeBild(rt(), bib + "_-_" + res + ".gif")); });
    // 10-13: the footer.
    p([&] { FußzeileFreigabe(true); });
    if (p.test([&] { return PasswortStufe == 5; }))
        p([&] { fusszeile_->setKeyPicture(4, "Standard\\F_engine_" + res + ".gif"); });
    for (int i = 1; i <= 10; ++i) {
        if (p.test([&] { return FußzeileTasten(i).Frei || i == 4; })) {
            std::string s;
            p([&] { s = trim(FußzeileTasten(i).Bild); });
            if (p.test([&] { return !s.empty(); })) {
                if (i == 4) {
                    if (p.test([&] { return PasswortStufe == 5; }))
                        p([&] { fusszeile_->setKeyPicture(4, "Standard\\F_engine_" + res + ".gif"); });
                } else if (i != 9) {
                    p([&] { fusszeile_->setKeyPicture(static_cast<std::uint8_t>(i), s); });
                    p([&] { fusszeile_->setKeyEnabled(static_cast<std::uint8_t>(i), true); });
                }
            }
        }
    }
    p([&] { fusszeile_->setKeyPicture(11, "Standard\\F_Exit_" + res + ".gif"); });
    p([&] { fusszeile_->setKeyEnabled(11, true); });
    // 14-18: access levels, rows, two reads, the timer.
    p([&] { IniLesen(); });
    p([&] { EingabeDarstellen(false); });
    p([&] { WerteLesen(true); });
    p([&] { Timer_Timer(); });
    p([&] { timer_->setEnabled(true); });
}

void TVL::Timer_Timer() {
    Procedure p("Timer_Timer");
    p([&] { AnmeldungPruefen(); });
    p([&] { WerteLesen(true); });
    p([&] { UebergabePruefen(); });
}

void TVL::UserControl_Resize() {
    Procedure p("UserControl_Resize");
    p([&] { control_->setHeight(static_cast<float>(kHoehe) * MGlobal().SkalierungY); });
    p([&] { control_->setWidth(static_cast<float>(kBreite) * MGlobal().SkalierungX); });
}

void TVL::UserControl_Terminate() {
    Procedure p("UserControl_Terminate");
    p([&] { timer_->setEnabled(false); });
    FehlerSchliessen();  // its failures are ignored
}

}  // namespace tavoline
