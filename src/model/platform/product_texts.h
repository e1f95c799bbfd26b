#pragma once
// Texts the product adds beside the ones the controls are given: what the operator reads comes from
// the project's text lists in the current language, with the English text where a project's lists
// do not have it.
#include <initializer_list>
#include <string>

#include "platform/runtime.h"

namespace tavoline::platform {

// References of the product's own texts (group Tavoline, named keys); "%1", "%2" are filled in.
inline constexpr const char* kTextSchreibfehler = "Tavoline.WriteFailed";  // a write to the PLC failed
inline constexpr const char* kTextStufe = "Tavoline.LevelCaption";         // the level picker: %1 the level
inline constexpr const char* kTextStufeGrenzen = "Tavoline.LevelRange";    // a level outside 0..5
inline constexpr const char* kTextWertGrenzen = "Tavoline.ValueRange";     // keypad: %1 lowest, %2 highest
inline constexpr const char* kTextDatumZeit = "Tavoline.HeaderDateTime";   // the header's date and time format

// The text of a reference in the current language; `englisch` when there are no lists, they have
// no text for it, or they cannot be asked.
std::string ProduktText(LanguageTexts* texts, const std::string& referenz, const std::string& englisch);
inline std::string ProduktText(const Runtime& rt, const std::string& referenz, const std::string& englisch) {
    return ProduktText(rt.texts, referenz, englisch);
}

// "%1", "%2", ... in a text replaced by the values in order.
std::string TextMit(std::string text, std::initializer_list<std::string> werte);

}  // namespace tavoline::platform
