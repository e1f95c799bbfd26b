// The design-time composition of the TVL screen: every widget with its kind, container, design
// geometry, fonts, colours, texts and design visibility, and the wiring of its events.
#include "mglobal/error_reporting.h"
#include "mglobal/procedure.h"
#include "tvl/tvl.h"

namespace tavoline {

using platform::Widget;
using platform::WidgetClass;
using namespace platform;  // colours

namespace {
constexpr double kText = 15.75;   // labels, value labels, value fields
constexpr double kTaste = 12.0;   // row keys and scale labels
constexpr double kTitel = 26.25;  // the title
}  // namespace

Widget& TVL::need(Widget* w) {
    if (!w) fail(FehlerNr::ObjektFehlt);
    return *w;
}

TVL::TVL(platform::Runtime rt) : rt_(std::move(rt)) {
    // The module's error component is created from the runtime of the control that is created.
    FehlerKomponenteAnbinden(rt_.errorComponentFactory);
    Compose();
}
TVL::~TVL() = default;

void TVL::Compose() {
    model_.counting = false;
    WidgetModel& m = model_;
    control_ = &m.add("UserControl", std::nullopt, WidgetClass::Control, nullptr);
    control_->design({.left = 0, .top = 0, .width = kBreite, .height = kHoehe, .backColor = kGrau});
    Widget* screen = control_;

    // Two stacked sets of five extra header labels (15..19 and 20..24), beneath the header.
    for (int i = 15; i <= 24; ++i) {
        const double k = (i - 15) % 5;
        kopfText_(i) = &m.add("KopfText", i, WidgetClass::VWSIndex, screen);
        kopfText_(i)->design({.left = 0, .top = 450 * k, .width = 7170, .height = 390, .foreColor = kSchwarz,
                              .backColor = kGrau, .fontSize = kText});
        kopfSym_(i) = &m.add("KopfSym", i, WidgetClass::Image, screen);
        kopfSym_(i)->design({.left = 7191, .top = 450 * k, .width = 390, .height = 390});
    }

    header_ = &m.add<HeaderWidget>("Header", std::nullopt, WidgetClass::VelkorHeader, screen);
    header_->design({.left = 0, .top = 0, .width = 19200, .height = 1560});
    ueberschrift_ = &m.add("Überschrift", std::nullopt, WidgetClass::VWSIndex, screen);
    ueberschrift_->design({.left = -15, .top = 1560, .width = 19200, .height = 675, .text = std::string("@Tavoline.0"),
                           .foreColor = kWeiss, .backColor = kGrau, .fontSize = kTitel});

    const Widget::Design box{.backColor = kGrau, .frame1 = kDunkelgrau, .frame2 = kWeiss};
    kopfBox_ = &m.add("KopfBox", std::nullopt, WidgetClass::VWSPicBox, screen);
    kopfBox_->design(box).design({.left = 0, .top = 2235, .width = 19200, .height = 2460});
    for (int i = 1; i <= 10; ++i) {
        const bool rechts = i > 5;
        const double top = 60 + 480 * ((rechts ? i - 5 : i) - 1);
        const bool sichtbar = i >= 2 && i <= 5;
        kopfText_(i) = &m.add("KopfText", i, WidgetClass::VWSIndex, kopfBox_);
        kopfText_(i)->design({.left = rechts ? 9705.0 : 60.0, .top = top, .width = 7140, .height = 420,
                              .visible = sichtbar, .foreColor = kSchwarz, .backColor = kGrau, .fontSize = kText});
        kopfSym_(i) = &m.add("KopfSym", i, WidgetClass::Image, kopfBox_);
        kopfSym_(i)->design({.left = rechts ? 16875.0 : 7230.0, .top = top, .width = 420, .height = 420, .visible = sichtbar});
        kopfWert_(i) = &m.add("KopfWert", i, WidgetClass::VWSIndex, kopfBox_);
        kopfWert_(i)->design({.left = rechts ? 17325.0 : 7680.0, .top = top, .width = 1800, .height = 420,
                              .visible = sichtbar, .text = std::string("0"), .foreColor = kSchwarz, .backColor = kGrau,
                              .fontSize = kText});
    }
    feld_(1) = &m.add<DividerWidget>("Feld", 1, WidgetClass::VelkorFeld, kopfBox_);
    feld_(1)->design({.left = 9540, .top = 60, .width = 120, .height = 2340});

    menueBox_ = &m.add("MenueBox", std::nullopt, WidgetClass::VWSPicBox, screen);
    menueBox_->design(box).design({.left = 0, .top = 4755, .width = 19200, .height = 945});
    tasteGross_ = &m.add("TasteGross", std::nullopt, WidgetClass::VWSKey, menueBox_);
    tasteGross_->design({.left = 60, .top = 60, .width = 825, .height = 825, .enabled = false, .fontSize = kTaste});
    tasteKlein_ = &m.add("TasteKlein", std::nullopt, WidgetClass::VWSKey, menueBox_);
    tasteKlein_->design({.left = 930, .top = 60, .width = 825, .height = 825, .fontSize = kTaste});
    struct SymPos {
        double l, t, w, h;
    };
    const SymPos sym[] = {{180, 210, 435, 435}, {90, 165, 615, 375}, {195, 225, 225, 285}, {135, 165, 405, 270}};
    for (int n = 1; n <= 4; ++n) {
        tasteAnzeige_(n) = &m.add("TasteAnzeige", n, WidgetClass::VWSPicBox, menueBox_);
        tasteAnzeige_(n)->design({.left = 1980.0 + 870 * (n - 1), .top = 60, .width = 825, .height = 825,
                                  .visible = n != 4, .backColor = kGrau, .frame1 = kWeiss, .frame2 = kDunkelgrau});
        const SymPos& s = sym[n - 1];
        tasteAnzeigeSym_(n) = &m.add("TasteAnzeigeSym", n, WidgetClass::Image, tasteAnzeige_(n));
        tasteAnzeigeSym_(n)->design({.left = s.l, .top = s.t, .width = s.w, .height = s.h, .visible = false});
    }

    hauptBox_ = &m.add("HauptBox", std::nullopt, WidgetClass::VWSPicBox, screen);
    hauptBox_->design(box).design({.left = 0, .top = 5760, .width = 19200, .height = 7920});
    feld_(2) = &m.add<DividerWidget>("Feld", 2, WidgetClass::VelkorFeld, hauptBox_);
    feld_(2)->design({.left = 9540, .top = 60, .width = 120, .height = 7800});
    for (int n = 1; n <= 30; ++n) {
        const bool rechts = n > 15;
        const int mm = rechts ? n - 15 : n;
        const double zeile = mm == 1 ? 690.0 : 240.0 + 480 * mm;
        const double raster = 480.0 * (mm - 1);
        beschriftung_(n) = &m.add("Beschriftung", n, WidgetClass::VWSIndex, hauptBox_);
        beschriftung_(n)->design({.left = rechts ? 9720.0 : 60.0, .top = zeile, .width = 6810, .height = 420,
                                  .foreColor = kSchwarz, .backColor = kGrau, .fontSize = kText});
        symbol_(n) = &m.add("Symbol", n, WidgetClass::Image, hauptBox_);
        symbol_(n)->design({.left = rechts ? 16560.0 : 6900.0, .top = zeile, .width = 420, .height = 420});
        anzeige_(n) = &m.add("Anzeige", n, WidgetClass::VWSBar, hauptBox_);
        anzeige_(n)->design({.left = rechts ? 17010.0 : 7350.0, .top = zeile, .width = 1800, .height = 420,
                             .backColor = kGrau, .rangeEnd = 100, .frame1 = kDunkelgrau, .frame2 = kWeiss});
        tasten_(n) = &m.add("Tasten", n, WidgetClass::VWSKey, hauptBox_);
        tasten_(n)->design({.left = rechts ? 17115.0 : 7450.0, .top = (rechts ? 630.0 : 620.0) + raster, .width = 1800,
                            .height = 420, .visible = false, .caption = std::string("= 0"), .foreColor = kSchwarz,
                            .backColor = kGrau, .fontSize = kTaste});
        sollWert_(n) = &m.add("SollWert", n, WidgetClass::VWSVarIn, hauptBox_);
        sollWert_(n)->design({.left = rechts ? 17205.0 : 7550.0, .top = (rechts ? 525.0 : 520.0) + raster, .width = 1800,
                              .height = 420, .visible = false, .foreColor = kSchwarz, .backColor = kGrau,
                              .fontSize = kText, .frame1 = kDunkelgrau, .frame2 = kWeiss});
        weiter_(n) = &m.add("Weiter", n, WidgetClass::VWSKey, hauptBox_);
        weiter_(n)->design({.left = rechts ? 18840.0 : 9180.0, .top = zeile, .width = 300, .height = 420,
                            .caption = std::string("..."), .foreColor = kSchwarz, .backColor = kGrau,
                            .fontSize = kTaste});
        // The remaining-value label lies over its bar.
        labelWartung_(n) = &m.add("LabelWartung", n, WidgetClass::Label, hauptBox_);
        labelWartung_(n)->design({.left = rechts ? 15600.0 : 5745.0, .top = (rechts ? 525.0 : 520.0) + raster,
                                  .width = 1800, .height = 420, .caption = std::string("0"), .foreColor = kSchwarz,
                                  .fontSize = kText, .alignment = static_cast<std::int16_t>(Alignment::Center)});
    }
    const struct {
        double left, width;
        const char* caption;
        Alignment align;
    } zoom[] = {{7350, 390, "0", Alignment::Left},     {8100, 1050, "500", Alignment::Right},
                {17010, 390, "0", Alignment::Left},    {17760, 1050, "500", Alignment::Right},
                {9180, 240, "h", Alignment::Left},     {18840, 240, "h", Alignment::Left}};
    for (int i = 1; i <= 6; ++i) {
        labelZoom_(i) = &m.add("LabelZoom", i, WidgetClass::Label, hauptBox_);
        labelZoom_(i)->design({.left = zoom[i - 1].left, .top = 240, .width = zoom[i - 1].width, .height = 300,
                               .caption = std::string(zoom[i - 1].caption), .foreColor = kSchwarz, .fontSize = kTaste,
                               .alignment = static_cast<std::int16_t>(zoom[i - 1].align)});
    }
    const double lineX[] = {7350, 7365, 9120, 9135, 17010, 17025, 18780, 18795};
    for (int k = 1; k <= 8; ++k) {
        lineZoom_(k) = &m.add("LineZoom", k, WidgetClass::Line, hauptBox_);
        lineZoom_(k)->design({.foreColor = k % 2 ? kWeiss : kDunkelgrau, .x1 = lineX[k - 1], .y1 = 510,
                              .x2 = lineX[k - 1], .y2 = 690});
    }

    fusszeile_ = &m.add<FooterWidget>("Fußzeile", std::nullopt, WidgetClass::VelkorFusszeile, screen);
    fusszeile_->design({.left = 0, .top = 13740, .width = 19200, .height = 1620});

    expansionWidget_ = &m.add("TVL_Expansion", std::nullopt, WidgetClass::TVL_Expansion, screen);
    expansionWidget_->design({.left = 2760, .top = 7410, .width = 9630, .height = 2310, .visible = false});
    expansion_ = std::make_unique<TVL_Expansion>(rt_, m, *expansionWidget_);
    model_.counting = false;

    eingabemaske_ = &m.add<InputDialogWidget>("Eingabemaske", std::nullopt, WidgetClass::VelkorEingabemaske, screen);
    eingabemaske_->design({.left = 19000, .top = 2235, .width = 4200, .height = 9315, .visible = false});
    iniEingabe_ = &m.add<SettingsDialogWidget>("IniEingabe", std::nullopt, WidgetClass::VelkorIniEingabe, screen);
    iniEingabe_->design({.left = 19000, .top = 6280, .width = 7530, .height = 4920, .visible = false});
    eingabemaske_->host = rt_.host;
    iniEingabe_->host = rt_.host;
    eingabemaske_->texts = rt_.texts;
    iniEingabe_->texts = rt_.texts;

    timer_ = &m.add("Timer", std::nullopt, WidgetClass::Timer, screen);
    timer_->design({.enabled = false, .interval = 1000});
    vwLanguage_ = &m.add("VWLanguage", std::nullopt, WidgetClass::VWSLangSelect, screen);
    vwLanguage_->design({.visible = false});

    // Events.
    for (int i = 1; i <= 30; ++i) {
        tasten_(i)->onClick = [this, i] { Tasten_Click(static_cast<std::int16_t>(i)); };
        sollWert_(i)->onMouseDown = [this, i] { Sollwert_MouseDown(static_cast<std::int16_t>(i), 0, 0, 0, 0); };
        weiter_(i)->onClick = [this, i] { Weiter_Click(static_cast<std::int16_t>(i)); };
    }
    for (int i = 1; i <= 4; ++i) {
        tasteAnzeige_(i)->onClick = [this, i] { TasteAnzeige_Click(static_cast<std::int16_t>(i)); };
        tasteAnzeigeSym_(i)->onClick = [this, i] { TasteAnzeigeSym_Click(static_cast<std::int16_t>(i)); };
    }
    tasteGross_->onClick = [this] { TasteGross_Click(); };
    tasteKlein_->onClick = [this] { TasteKlein_Click(); };
    fusszeile_->onKeyClick = [this](std::int16_t k) { Fußzeile_TasteClick(k); };
    expansion_->Click = [this] { TVL_Expansion_Click(); };
    eingabemaske_->onChange = [this] { Eingabemaske_EingabeAenderung(); };
    eingabemaske_->onFinished = [this] { Eingabemaske_Eingabefertig(); };
    iniEingabe_->onFinished = [this] { IniEingabe_EingabeFertig(); };
    iniEingabe_->onLostFocus = [this] { IniEingabe_LostFocus(); };
    model_.counting = true;
}

}  // namespace tavoline
