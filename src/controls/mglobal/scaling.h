#pragma once
// Panel resolution and scaling shared by both controls: the module-wide resolution state and the
// three procedures that scale and place widgets designed for 1280 x 1024 pixels at 15 twips.
#include <cstdint>
#include <string>

#include "common/checked_int.h"
#include "platform/runtime.h"
#include "platform/widgets.h"

namespace tavoline {

struct Aufloesungsdaten {
    Integer Aufloesung{0};
    std::string AufloesungText;
    float SkalierungX = 0;
    float SkalierungY = 0;
    float TwipsProPixelX = 0;
    float TwipsProPixelY = 0;
    bool Arabisch = false;
};
// Module-wide, shared by every control of the library in this process.
Aufloesungsdaten& MGlobal();

void HoleAufloesung(const platform::Runtime& rt, Integer DesignBreite);

void PosObjekt(platform::Widget& Objekt, float Hoehe, float Links, float Oben, float Breite, bool SchriftAnpassen,
               Integer MinSchrift, Integer DesignAufloesung = 1280, Integer DesignTwipsX = 15,
               Integer DesignTwipsY = 15, bool NichtSpiegeln = false);

Integer KorrekturTwipPix(float Wert, bool Horizontal, Integer DesignTwipsX = 15, Integer DesignTwipsY = 15);

// The design height belonging to a design width (800 -> 600, 1024 -> 768, 1280 -> 1024).
int designHoehe(int designBreite);

}  // namespace tavoline
