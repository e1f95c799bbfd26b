#include "tile/tvl_expansion.h"

#include "mglobal/files.h"
#include "mglobal/procedure.h"
#include "mglobal/scaling.h"

namespace tavoline {

using platform::Widget;
using platform::WidgetClass;

namespace {
constexpr double kSchrift = 15.75;  // "Lucida Sans Unicode" 15.75 pt bold
}

TVL_Expansion::TVL_Expansion(const platform::Runtime& rt, platform::WidgetModel& model, Widget& self)
    : rt_(rt), model_(model), self_(self) {
    const bool counting = model_.counting;
    model_.counting = false;
    self_.design({.width = kDesignBreite, .height = kDesignHoehe, .backColor = platform::kDunkelgrau});
    picBox_ = &model_.add("TVL_Expansion.PicBox", std::nullopt, WidgetClass::VWSPicBox, &self_);
    picBox_->design({.left = 75, .top = 75, .width = 9480, .height = 2160, .backColor = platform::kGrau});
    symbol_(0) = &model_.add("TVL_Expansion.Symbol", 0, WidgetClass::Image, picBox_);
    symbol_(0)->design({.left = 150, .top = 159, .width = 420, .height = 420});
    static const char* const kTexte[] = {"", "@Tavoline.20", "@Tavoline.21", "@Tavoline.22"};
    for (int i = 0; i <= 3; ++i) {
        beschriftung_(i) = &model_.add("TVL_Expansion.Beschriftung", i, WidgetClass::VWSIndex, picBox_);
        beschriftung_(i)->design({.left = 720, .top = 150.0 + 480 * i, .width = 6810, .height = 420,
                                  .text = std::string(kTexte[i]), .foreColor = platform::kSchwarz,
                                  .backColor = platform::kGrau, .fontSize = kSchrift});
    }
    for (int i = 1; i <= 3; ++i) {
        sollWert_(i) = &model_.add("TVL_Expansion.SollWert", i, WidgetClass::VWSVarIn, picBox_);
        sollWert_(i)->design({.left = 7620, .top = 150.0 + 480 * i, .width = 1800, .height = 420,
                              .foreColor = platform::kSchwarz, .backColor = platform::kGrau, .fontSize = kSchrift});
    }
    // Every widget of the tile forwards its touch as the tile's one Click.
    self_.onClick = [this] { ModulClick(); };
    picBox_->onClick = [this] { ModulClick(); };
    symbol_(0)->onClick = [this] { ModulClick(); };
    for (int i = 0; i <= 3; ++i) beschriftung_(i)->onClick = [this] { ModulClick(); };
    for (int i = 1; i <= 3; ++i) sollWert_(i)->onClick = [this] { ModulClick(); };
    // Whoever sets the tile's size (the host's layout pass included), it takes its own back.
    self_.onResize = [this] { UserControl_Resize(); };
    model_.counting = counting;
    UserControl_Initialize();
}

Widget& TVL_Expansion::Symbol(int i) const { return *symbol_(i); }
Widget& TVL_Expansion::Beschriftung(int i) const { return *beschriftung_(i); }
Widget& TVL_Expansion::SollWert(int i) const { return *sollWert_(i); }

void TVL_Expansion::UserControl_Initialize() {
    Procedure p("UserControl_Initialize");
    p([&] { HoleAufloesung(rt_, 1280); });
    p([&] { PosObjekt(*picBox_, 0, 0, 0, 0, false, 8); });
    p([&] { PosObjekt(*symbol_(0), 0, 0, 0, 0, false, 8); });
    for (int i = 0; i <= 3; ++i) p([&] { PosObjekt(*beschriftung_(i), 0, 0, 0, 0, true, 8); });
    for (int i = 1; i <= 3; ++i) p([&] { PosObjekt(*sollWert_(i), 0, 0, 0, 0, true, 8); });
    UserControl_Resize();
}

void TVL_Expansion::UserControl_Resize() {
    Procedure p("UserControl_Resize");
    // Written only when it differs: each write raises this handler again.
    p([&] {
        const double breite = static_cast<float>(kDesignBreite) * MGlobal().SkalierungX;
        if (self_.width() != breite) self_.setWidth(breite);
    });
    p([&] {
        const double hoehe = static_cast<float>(kDesignHoehe) * MGlobal().SkalierungY;
        if (self_.height() != hoehe) self_.setHeight(hoehe);
    });
}

void TVL_Expansion::WerteAnzeigen() {
    Procedure p("WerteAnzeigen");
    if (p.test([&] { return Anzeigen; })) {
        // The main screen refreshes the tile every second: only changed values are written.
        const Long werte[] = {IntervallWartung, LetzteWartung, NaechsteWartung};
        for (int i = 1; i <= 3; ++i)
            p([&] {
                if (sollWert_(i)->value() != werte[i - 1]) sollWert_(i)->setValue(werte[i - 1].value());
            });
    }
}

void TVL_Expansion::setLetzteWartung(Long v) {
    Procedure p("LetzteWartung");
    p([&] { LetzteWartung = v; });
    p([&] { WerteAnzeigen(); });
}

void TVL_Expansion::setNaechsteWartung(Long v) {
    Procedure p("NaechsteWartung");
    p([&] { NaechsteWartung = v; });
    p([&] { WerteAnzeigen(); });
}

void TVL_Expansion::setIntervallWartung(Long v) {
    Procedure p("IntervallWartung");
    p([&] { IntervallWartung = v; });
    p([&] { WerteAnzeigen(); });
}

void TVL_Expansion::setAnzeigen(bool v) {
    Procedure p("Anzeigen");
    p([&] { Anzeigen = v; });
    p([&] { WerteAnzeigen(); });
}

void TVL_Expansion::setNummer(Integer v) {
    Procedure p("Nummer");
    p([&] { Nummer = v; });
    p([&] {
        const std::string titel = "@Tavoline." + text(Nummer + 100);
        if (beschriftung_(0)->text() != titel) beschriftung_(0)->setText(titel);
    });
}

void TVL_Expansion::setSymbolName(const std::string& v) {
    Procedure p("SymbolName");
    // The same name again keeps the loaded symbol: the main screen sets it on every refresh, and a
    // missing picture must not bring its message back every second.
    if (p.test([&] { return v == SymbolName && symbolGeladen_; })) return;
    p([&] { SymbolName = v; });
    p([&] {
        symbolGeladen_ = true;
        symbol_(0)->setPicture(LadeBild(rt_, SymbolName));
    });
}

void TVL_Expansion::ModulClick() {
    Procedure p("ModulClick");
    p([&] {
        if (Click) Click();
    });
}

}  // namespace tavoline
