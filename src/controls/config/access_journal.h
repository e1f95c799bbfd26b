#pragma once
// The journal row of a finished access-level entry.
#include <string>

#include "common/checked_int.h"

namespace tavoline {

class TVL;

// The preset database of the library: an SQLite file beside the settings file.
std::string PresetDatei(const std::string& bib);

// Records the level of PresetKopie entry `eintrag` (1 "Reset", 2 "Sollwert") after IniSchreiben:
// old -> new level, outcome "saved" when the database row now holds the new level, else "failed".
// Without a journal nothing is recorded; a row that cannot be stored fails the step.
void StufeProtokollieren(TVL& t, Integer eintrag, Integer alt);

}  // namespace tavoline
