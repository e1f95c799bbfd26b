#include "mglobal/scaling.h"

#include <cctype>
#include <cmath>

#include "mglobal/procedure.h"
#include "platform/runtime.h"

namespace tavoline {

Aufloesungsdaten& MGlobal() {
    static Aufloesungsdaten daten;
    return daten;
}

int designHoehe(int designBreite) {
    switch (designBreite) {
        case 800: return 600;
        case 1024: return 768;
        default: return 1024;
    }
}

void HoleAufloesung(const platform::Runtime& rt, Integer DesignBreite) {
    Procedure p("HoleAufloesung");
    auto& g = MGlobal();
    int h = 1024;
    p([&] { h = designHoehe(DesignBreite); });
    p([&] { g.Aufloesung = rt.vars().read("parameter<.aufloesung>").toInteger(); });
    if (p.test([&] { return g.Aufloesung > DesignBreite || g.Aufloesung < 800; })) g.Aufloesung = DesignBreite;
    p([&] { g.AufloesungText = text(g.Aufloesung); });
    p([&] {
        g.TwipsProPixelX = static_cast<float>(rt.hst().twipsPerPixelX());
        g.TwipsProPixelY = static_cast<float>(rt.hst().twipsPerPixelY());
    });
    p([&] { g.SkalierungX = static_cast<float>(static_cast<double>(g.Aufloesung) / DesignBreite); });
    p([&] {
        if (g.Aufloesung == 800) g.SkalierungY = static_cast<float>(600.0 / h);
        else if (g.Aufloesung == 1024) g.SkalierungY = static_cast<float>(768.0 / h);
        else if (g.Aufloesung == 1280) g.SkalierungY = static_cast<float>(1024.0 / h);
        else {
            // A width the table does not name (for example 1152): the panel is taken to keep the
            // design's aspect, so the vertical factor follows the horizontal one. Without this every
            // scaled height and top would be 0 on the first creation, or follow whatever panel was
            // created before.
            g.SkalierungY = g.SkalierungX;
        }
    });
    p([&] { g.Arabisch = rt.vars().read("Ch-1.param_client<.arabisch>").toBool(); });
}

namespace {
bool istVWSIndex(const platform::Widget& w) {
    std::string n = w.className();
    for (auto& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n == "VWSINDEX";
}
}  // namespace

void PosObjekt(platform::Widget& Objekt, float Hoehe, float Links, float Oben, float Breite, bool SchriftAnpassen,
               Integer MinSchrift, Integer DesignAufloesung, Integer DesignTwipsX, Integer DesignTwipsY,
               bool NichtSpiegeln) {
    Procedure p("PosObjekt");
    const auto& g = MGlobal();
    const int s = g.Aufloesung, S = DesignAufloesung;
    float gX = 0, gY = 0;
    p([&] {
        gX = g.TwipsProPixelX * g.TwipsProPixelX / static_cast<float>(DesignTwipsX.value());
        gY = g.TwipsProPixelY * g.TwipsProPixelY / static_cast<float>(DesignTwipsY.value());
    });
    if (SchriftAnpassen) {
        Integer n{0};
        p([&] { n = CInt(Objekt.get("Font.Size").toDouble()); });
        if (p.test([&] { return s != S; })) {
            p([&] { n = Integer::fromDouble(std::floor(Objekt.get("Font.Size").toDouble() * g.SkalierungY)); });
            if (p.test([&] { return n < MinSchrift; })) n = MinSchrift;
        }
        if (p.test([&] { return istVWSIndex(Objekt); })) {
            p([&] { Objekt.set("FontClass", text(n) + "LSU"); });
            if (p.test([&] { return !NichtSpiegeln && g.Arabisch; })) {
                p([&] {
                    const Integer a = Objekt.get("Alignment").toInteger();
                    if (a >= 0 && a <= 2) Objekt.set("Alignment", a + 3);
                });
            }
        } else {
            p([&] { Objekt.set("Font.Size", static_cast<double>(n.value())); });
        }
    }
    // Height, left, top, width: a given value is set as it is; 0 scales the design value and
    // rounds it down to whole pixels.
    struct Achse {
        const char* name;
        float wert;
        bool horizontal;
    };
    const Achse achsen[] = {{"Height", Hoehe, false}, {"Left", Links, true}, {"Top", Oben, false}, {"Width", Breite, true}};
    for (const Achse& a : achsen) {
        p([&] {
            if (a.wert != 0) {
                Objekt.set(a.name, static_cast<double>(a.wert));
            } else if (s != S) {
                const float faktor = a.horizontal ? g.SkalierungX : g.SkalierungY;
                const float raster = a.horizontal ? gX : gY;
                const float pixel = a.horizontal ? g.TwipsProPixelX : g.TwipsProPixelY;
                const double v = Objekt.get(a.name).toDouble();
                Objekt.set(a.name, std::floor(static_cast<float>(v) * faktor / raster) * pixel);
            }
        });
    }
}

Integer KorrekturTwipPix(float Wert, bool Horizontal, Integer DesignTwipsX, Integer DesignTwipsY) {
    Procedure p("KorrekturTwipPix");
    Integer result{0};
    p([&] {
        const auto& g = MGlobal();
        const float gr = Horizontal ? g.TwipsProPixelX * g.TwipsProPixelX / static_cast<float>(DesignTwipsX.value())
                                    : g.TwipsProPixelY * g.TwipsProPixelY / static_cast<float>(DesignTwipsY.value());
        result = CInt(std::floor(gr) * std::floor(Wert / gr));
    });
    return result;
}

}  // namespace tavoline
