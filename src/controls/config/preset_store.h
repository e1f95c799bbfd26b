#pragma once
// The preset store of MService: the rows of one machine type from table PRESET_DEFS of the
// preset database (SQLite; the row identity Lesezeichen is the rowid), a lookup by name and
// offset, and the write-back of the stored presets into their rows.
#include <string>

#include "config/mservice.h"
#include "platform/runtime.h"

namespace tavoline {

// The store's state is MService().PresetDefs and PresetAnzahl.

// Loads the rows of machine type Maschinentyp whose var_name is Variable (every name for exactly
// "alle") from the project-relative database file; the result is the count, also in PresetAnzahl.
// A database that cannot be opened, queried or read to its end is reported and loads nothing (0).
// More than 350 matching rows: the first 350 are kept and the excess is reported.
Integer INI_Datenbank_Einlesen(const platform::Runtime& rt, const std::string& Datenbank, const std::string& Maschinentyp,
                               const std::string& Variable);
// The last stored preset with that name (letter case ignored) and offset, or -1.
Integer INI_Daten_Lesen(const std::string& Variable, Integer Offset);
// Writes abs_max, abs_min, offset_or_bitno, Max, Min and Pass of the stored presets named Variable
// (all for "alle") back into their rows, in one transaction. An entry whose level was not read
// (Geladen false) is not written, so an unknown level never overwrites the row's.
// An entry without a row (Lesezeichen 0) gets a new row of machine type NeuMaschinentyp in the same
// transaction and takes its identity; if a row of that machine type, name and offset has come in
// since the load, only its Pass is set, so nothing is doubled and no limits are overwritten.
// Without NeuMaschinentyp such entries are left out.
void INI_Datenbank_Schreiben(const platform::Runtime& rt, const std::string& Datenbank, const std::string& Variable,
                             const std::string& NeuMaschinentyp = {});
// Appends a preset that has no row yet (Lesezeichen 0) as entry PresetAnzahl + 1 and returns its
// number; a full store fails ("Subscript out of range") and keeps its count.
Integer INI_Preset_Anfuegen(const PresetDef& Neu);

// How long a load or write waits for a lock held by another user of the file (milliseconds).
void PresetWartezeitSetzen(int millisekunden);
int PresetWartezeit();

}  // namespace tavoline
