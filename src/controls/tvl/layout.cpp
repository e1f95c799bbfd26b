// The layout pass of the creation: scales and places every widget for the panel's resolution.
#include "mglobal/procedure.h"
#include "mglobal/scaling.h"
#include "tvl/tvl.h"

namespace tavoline {

namespace {
float bottom(platform::Widget& w) { return static_cast<float>(w.top() + w.height()); }
float right(platform::Widget& w) { return static_cast<float>(w.left() + w.width()); }
}  // namespace

void TVL::Layout() {
    Procedure p("UserControl_Initialize");
    auto& g = MGlobal();
    constexpr bool Text = true, KeinText = false;
    const auto scale = [&](platform::Widget& w, bool text) { PosObjekt(w, 0, 0, 0, 0, text, 8); };

    // 1-2: resolution, the control's own size.
    p([&] { HoleAufloesung(rt(), 1280); });
    const float SX = g.SkalierungX, SY = g.SkalierungY, px = g.TwipsProPixelY, pxX = g.TwipsProPixelX;
    p([&] { control_->setHeight(static_cast<float>(kHoehe) * SY); });
    p([&] { control_->setWidth(static_cast<float>(kBreite) * SX); });
    // 3-6: footer, header, title, dialogs.
    p([&] { PosObjekt(*fusszeile_, 1620 * SY, 0, 13740 * SY, 19200 * SX, KeinText, 8); });
    p([&] { PosObjekt(*header_, 1560 * SY, 0, 0, 19200 * SX, KeinText, 8); });
    p([&] { scale(*ueberschrift_, Text); });
    p([&] { scale(*iniEingabe_, KeinText); });
    p([&] { scale(*eingabemaske_, KeinText); });
    // 7-8: header lines 1 and 2, the line pitch.
    p([&] { scale(KopfText(1), Text); });
    p([&] { scale(KopfText(2), Text); });
    p([&] { scale(KopfWert(1), Text); });
    p([&] { scale(KopfWert(2), Text); });
    p([&] { scale(KopfSym(1), KeinText); });
    p([&] { scale(KopfSym(2), KeinText); });
    Integer d{0};
    p([&] { d = CInt(KopfText(2).top() - KopfText(1).top()); });
    // 9-10: header lines 3..5 on the pitch, 6..10 level with 1..5.
    for (int i = 3; i <= 5; ++i) {
        float top = 0;
        p([&] { top = static_cast<float>(KopfText(1).top() + (i - 1) * static_cast<double>(d.value())); });
        p([&] { PosObjekt(KopfText(i), 0, 0, top, 0, Text, 8); });
        p([&] { PosObjekt(KopfWert(i), 0, 0, top, 0, Text, 8); });
        p([&] { PosObjekt(KopfSym(i), 0, 0, top, 0, KeinText, 8); });
    }
    for (int i = 6; i <= 10; ++i) {
        float top = 0;
        p([&] { top = static_cast<float>(KopfText(i - 5).top()); });
        p([&] { PosObjekt(KopfText(i), 0, 0, top, 0, Text, 8); });
        p([&] { PosObjekt(KopfWert(i), 0, 0, top, 0, Text, 8); });
        p([&] { PosObjekt(KopfSym(i), 0, 0, top, 0, KeinText, 8); });
    }
    // 11: menu keys.
    p([&] { scale(*tasteGross_, KeinText); });
    p([&] { scale(*tasteKlein_, KeinText); });
    for (int n = 1; n <= 4; ++n) p([&] { scale(TasteAnzeige(n), KeinText); });
    // 12-15: the rows; a column's bars share one left. Step 24 empties the bars in the same pass.
    const auto zeile = [&](int i, float beschriftungTop, int linksVon) {
        p([&] { PosObjekt(Beschriftung(i), 0, 0, beschriftungTop, 0, Text, 8); });
        float top = 0, links = 0;
        p([&] { top = static_cast<float>(Beschriftung(i).top()); });
        p([&] { PosObjekt(Anzeige(i), 0, 0, top, 0, KeinText, 8); });
        p([&] { links = static_cast<float>(Anzeige(linksVon).left()); });
        p([&] { PosObjekt(Tasten(i), 0, links, top, 0, Text, 8); });
        p([&] { PosObjekt(SollWert(i), 0, links, top, 0, Text, 8); });
        p([&] { PosObjekt(Weiter(i), 0, 0, top, 0, Text, 8); });
        p([&] { PosObjekt(Symbol(i), 0, 0, top, 0, KeinText, 8); });
    };
    for (int erste : {1, 16}) {
        zeile(erste, 0, erste);
        for (int i = erste + 1; i <= erste + 14; ++i) {
            float top = 0;
            p([&] { top = static_cast<float>(Beschriftung(1).top() + (i - erste) * static_cast<double>(d.value())); });
            zeile(i, top, i - 1);
        }
    }
    // 16-18: the three boxes.
    p([&] {
        PosObjekt(*kopfBox_, KorrekturTwipPix(bottom(KopfText(5)) + 2 * px + 2 * px * SY, false), 0, 0, 0, KeinText, 8);
    });
    p([&] { PosObjekt(*menueBox_, 0, 0, bottom(*kopfBox_) + 4 * px * SY, 0, KeinText, 8); });
    p([&] {
        const float top = KorrekturTwipPix(bottom(*menueBox_) + (static_cast<float>(menueBox_->top()) - bottom(*kopfBox_)), false);
        PosObjekt(*hauptBox_, bottom(Beschriftung(15)) + 2 * px + 2 * px * SY, 0, top, 0, KeinText, 8);
    });
    // 19: thin frames below the design resolution.
    if (p.test([&] { return g.Aufloesung != 1280; })) {
        p([&] { kopfBox_->setFrameWidth(1); });
        p([&] { menueBox_->setFrameWidth(1); });
        p([&] { hauptBox_->setFrameWidth(1); });
    }
    // 20-21: dividers, tile.
    p([&] {
        PosObjekt(Feld(1), bottom(KopfText(5)) - static_cast<float>(KopfText(1).top()), 0,
                  static_cast<float>(KopfText(1).top()), 0, KeinText, 8);
    });
    p([&] {
        PosObjekt(Feld(2), bottom(Beschriftung(15)) - static_cast<float>(KopfText(1).top()), 0,
                  static_cast<float>(KopfText(1).top()), 0, KeinText, 8);
    });
    p([&] { scale(*expansionWidget_, KeinText); });
    // 22: scale labels and their left edges.
    for (int i = 1; i <= 6; ++i) p([&] { PosObjekt(LabelZoom(i), 0, 0, 0, 0, true, 4); });
    p([&] { LabelZoom(1).setLeft(Anzeige(1).left()); });
    p([&] { LabelZoom(2).setLeft(right(Anzeige(1)) - LabelZoom(2).width()); });
    p([&] { LabelZoom(3).setLeft(Anzeige(16).left()); });
    p([&] { LabelZoom(4).setLeft(right(Anzeige(16)) - LabelZoom(2).width()); });
    p([&] { LabelZoom(5).setLeft(Weiter(1).left()); });
    p([&] { LabelZoom(6).setLeft(Weiter(16).left()); });
    // 23: scale marks.
    for (int k = 1; k <= 8; ++k) {
        p([&] { LineZoom(k).setY1(bottom(LabelZoom(1)) + px); });
        p([&] { LineZoom(k).setY2(Anzeige(1).top()); });
    }
    p([&] { LineZoom(1).setX1(Anzeige(1).left()); });
    p([&] { LineZoom(2).setX1(Anzeige(1).left() + pxX); });
    p([&] { LineZoom(3).setX1(right(Anzeige(1)) - pxX); });
    p([&] { LineZoom(4).setX1(right(Anzeige(1))); });
    p([&] { LineZoom(5).setX1(Anzeige(16).left()); });
    p([&] { LineZoom(6).setX1(Anzeige(16).left() + pxX); });
    p([&] { LineZoom(7).setX1(right(Anzeige(16)) - pxX); });
    p([&] { LineZoom(8).setX1(right(Anzeige(16))); });
    for (int k = 1; k <= 8; ++k) p([&] { LineZoom(k).setX2(LineZoom(k).x1()); });
    // 24: remaining-value labels over their bars; every bar starts empty.
    for (int i = 1; i <= 30; ++i) {
        p([&] {
            PosObjekt(LabelWartung(i), 0, static_cast<float>(Anzeige(i).left()), static_cast<float>(Anzeige(i).top()), 0,
                      Text, 8);
        });
        p([&] { Anzeige(i).setRangeEnd(0); });
    }
}

}  // namespace tavoline
