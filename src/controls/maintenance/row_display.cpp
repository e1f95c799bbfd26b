// DatenAnzeigen and WeiterAnzeige: the rows of the screen in the current display mode, and the
// detail tile. Widgets are written only where something changed.
#include "mglobal/files.h"
#include "mglobal/procedure.h"
#include "mglobal/scaling.h"
#include "platform/runtime.h"
#include "tvl/tvl.h"

namespace tavoline {

using namespace platform;  // colours

namespace {
void zeigen(Widget& w, bool sichtbar) {
    if (w.visible() != sichtbar) w.setVisible(sichtbar);
}
void freigeben(Widget& w, bool frei) {
    if (w.enabled() != frei) w.setEnabled(frei);
}
}  // namespace

void TVL::DatenAnzeigen() {
    Procedure p("DatenAnzeigen");
    const auto& g = MGlobal();
    const std::string bib = OCXName + "\\" + OCXName;

    // 1-2: display-mode keys and the rows' layout, only when the mode changed.
    if (p.test([&] { return ModusAngezeigt != AnzeigeModus; })) {
        for (int n = 1; n <= 4; ++n) {
            if (p.test([&] { return n - 1 == AnzeigeModus; })) {
                if (p.test([&] { return TasteAnzeige(n).frameColour1() != kDunkelgrau; })) {
                    p([&] { TasteAnzeigeSym(n).setLeft(TasteAnzeigeSym(n).left() + g.TwipsProPixelX); });
                    p([&] { TasteAnzeigeSym(n).setTop(TasteAnzeigeSym(n).top() + g.TwipsProPixelY); });
                    p([&] { TasteAnzeige(n).setFrameColour1(kDunkelgrau); });
                    p([&] { TasteAnzeige(n).setFrameColour2(kWeiss); });
                }
            } else if (p.test([&] { return TasteAnzeige(n).frameColour1() != kWeiss; })) {
                p([&] { TasteAnzeigeSym(n).setLeft(TasteAnzeigeSym(n).left() - g.TwipsProPixelX); });
                p([&] { TasteAnzeigeSym(n).setTop(TasteAnzeigeSym(n).top() - g.TwipsProPixelY); });
                p([&] { TasteAnzeige(n).setFrameColour1(kWeiss); });
                p([&] { TasteAnzeige(n).setFrameColour2(kDunkelgrau); });
            }
        }
        // Lets the keys repaint; queued ticks and touches may run here, a nested redraw included.
        p([&] { rt().hst().doEvents(); });
        const Integer modus = AnzeigeModus;
        const auto skala = [&](bool an) {
            p([&] { tasteGross_->setEnabled(an); });
            p([&] { tasteKlein_->setEnabled(an); });
            for (int i = 1; i <= 6; ++i) p([&] { LabelZoom(i).setVisible(an); });
            for (int k = 1; k <= 8; ++k) p([&] { LineZoom(k).setVisible(an); });
        };
        if (modus == 0) {
            for (int r = 1; r <= 30; ++r) {
                p([&] { Tasten(r).setVisible(false); });
                p([&] { SollWert(r).setVisible(false); });
                p([&] { Anzeige(r).setVisible(true); });
                p([&] { zeigen(LabelWartung(r), Wartungen(Zuordnung(r)).InBenutzung); });
            }
            skala(true);
        } else if (modus == 1) {
            for (int r = 1; r <= 30; ++r) {
                p([&] { Tasten(r).setCaption("= 0"); });
                p([&] { Tasten(r).setPictureLayout(1); });
                p([&] { Tasten(r).setPicture(BildReset); });
                p([&] { Tasten(r).setVisible(true); });
                p([&] { Tasten(r).setEnabled(ZeileOffen(1) && Wartungen(Zuordnung(r)).InBenutzung); });
                p([&] { SollWert(r).setVisible(false); });
                p([&] { Anzeige(r).setVisible(false); });
                p([&] { LabelWartung(r).setVisible(false); });
            }
            skala(false);
        } else if (modus == 2) {
            for (int r = 1; r <= 30; ++r) {
                p([&] { Tasten(r).setVisible(false); });
                p([&] { SollWert(r).setVisible(true); });
                p([&] { Anzeige(r).setVisible(false); });
                p([&] { LabelWartung(r).setVisible(false); });
            }
            skala(false);
        } else if (modus == 3) {
            for (int r = 1; r <= 30; ++r) {
                const bool info = r <= 6;
                p([&] { Tasten(r).setCaption(""); });
                p([&] { Tasten(r).setPictureLayout(7); });
                p([&] { Tasten(r).setPicture(info ? BildInfo : Picture{}); });
                p([&] { Tasten(r).setVisible(true); });
                p([&] { Tasten(r).setEnabled(info); });
                p([&] { SollWert(r).setVisible(false); });
                p([&] { Anzeige(r).setVisible(false); });
                p([&] { LabelWartung(r).setVisible(false); });
            }
            skala(false);
        }
    }
    // 3: rows show their own items.
    for (int r = 1; r <= 30; ++r) p([&] { Zuordnung(r) = static_cast<std::int16_t>(r); });
    // 4: labels, symbols, remaining values and the configured state, against the last-drawn caches.
    for (int r = 1; r <= 30; ++r) {
        Integer s{0};
        p([&] { s = Zuordnung(r); });
        p([&] {
            const WartungsSatz& w = Wartungen(s);
            if (w.Text != ZuletztJeSatz(s).Text || w.Text != ZuletztJeZeile(r).Text) {
                Beschriftung(r).setText(w.Text);
                ZuletztJeSatz(s).Text = w.Text;
                ZuletztJeZeile(r).Text = w.Text;
            }
        });
        p([&] {
            const WartungsSatz& w = Wartungen(s);
            if (w.Gruppe != ZuletztJeSatz(s).Gruppe || w.Gruppe != ZuletztJeZeile(r).Gruppe) {
                Symbol(r).setPicture(LadeBild(rt(), bib + "_Part" + text(w.Gruppe) + "_" + g.AufloesungText + ".gif"));
                ZuletztJeSatz(s).Gruppe = w.Gruppe;
                ZuletztJeZeile(r).Gruppe = w.Gruppe;
            }
        });
        p([&] {
            const WartungsSatz& w = Wartungen(s);
            if (w.Rest != ZuletztJeSatz(s).Rest || w.Rest != ZuletztJeZeile(r).Rest) {
                LabelWartung(r).setCaption(text(CLng(w.Rest)));
                ZuletztJeSatz(s).Rest = w.Rest;
                ZuletztJeZeile(r).Rest = w.Rest;
            }
        });
        p([&] {
            const bool an = Wartungen(s).InBenutzung;
            zeigen(Symbol(r), an);
            zeigen(Beschriftung(r), an);
            freigeben(Weiter(r), an);
        });
    }
    // 5: bars, in mode 0 only.
    if (p.test([&] { return AnzeigeModus == 0; }))
        for (int r = 1; r <= 30; ++r) p([&] { BarAnzeigen(static_cast<std::int16_t>(r), Zuordnung(r)); });
    // 6: zoom keys and scale labels after a zoom or mode change.
    if (p.test([&] { return AnzeigeModus == 0 && (ZoomWert != ZoomAngezeigt || AnzeigeModus != ModusAngezeigt); })) {
        p([&] {
            if (ZoomWert <= 500 && tasteGross_->enabled()) tasteGross_->setEnabled(false);
            if (ZoomWert > 500 && !tasteGross_->enabled()) tasteGross_->setEnabled(true);
        });
        p([&] {
            if (ZoomWert >= 100000 && tasteKlein_->enabled()) tasteKlein_->setEnabled(false);
            if (ZoomWert < 100000 && !tasteKlein_->enabled()) tasteKlein_->setEnabled(true);
        });
        p([&] { LabelZoom(2).setCaption(text(ZoomWert)); });
        p([&] { LabelZoom(4).setCaption(text(ZoomWert)); });
        p([&] { ZoomAngezeigt = ZoomWert; });
    }
    // 7-8.
    p([&] { ModusAngezeigt = AnzeigeModus; });
    if (p.test([&] { return ExpansionOffen; })) p([&] { WeiterAnzeige(); });
}

void TVL::WeiterAnzeige() {
    Procedure p("WeiterAnzeige");
    // The item is looked up in every step: a row outside 1..30 fails each of them, the tile's
    // number included.
    const auto s = [&] { return Zuordnung(ExpansionZeile); };
    TVL_Expansion& x = *expansion_;
    p([&] { x.setNummer(s()); });
    p([&] { x.setIntervallWartung(Wartungen(s()).Intervall); });
    p([&] { x.setLetzteWartung(Wartungen(s()).Istwert - Wartungen(s()).Letzter); });
    p([&] { x.setNaechsteWartung(CLng(Wartungen(s()).Rest)); });
    p([&] {
        x.setSymbolName(OCXName + "\\" + OCXName + "_Part" + text(Wartungen(s()).Gruppe) + "_" + MGlobal().AufloesungText +
                        ".gif");
    });
}

}  // namespace tavoline
