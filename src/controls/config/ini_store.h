#pragma once
// The INI file store of MService: one file's lines in memory, shared by every control of the
// library, and the lookup of a key in a section. Read-only: nothing here writes the file.
//
// File format: 8-bit text (Windows-1252); CR LF or a lone CR ends a line, a lone LF does not.
// Headers and keys compare upper-cased; a value is the rest of its line unchanged; the first
// matching section and the first matching entry win; at most 5000 lines are held.
#include <string>

#include "config/mservice.h"
#include "platform/runtime.h"

namespace tavoline {

// The store's state is MService().IniZeilen, IniZeilenZahl, IniOffen and IniDatei.

// Loads the file; true if this call read it. A file that cannot be opened leaves the store open
// and empty (with the message "File '...' not found" when MitMeldung is true).
//
// A failure while the lines are read (a read error, or a 5001st line) is passed to the caller as
// a Failure: the file is closed, the store stays closed (so the next OpenIni reads afresh) and holds
// the lines read before the failure (for a long file, its first 5000 lines) in IniZeilenZahl.
bool OpenIni(const platform::Runtime& rt, const std::string& Datei, bool MitPfad, bool MitMeldung);
void CloseIni();
// The value of Eintrag in section Sektion, or "" (with the not-found message when MitMeldung).
std::string FindeIniEintrag(const platform::Runtime& rt, const std::string& Sektion, const std::string& Eintrag,
                            bool MitMeldung);
std::string InputIniString(const platform::Runtime& rt, const std::string& Sektion, const std::string& Eintrag,
                           bool MitMeldung);
// True only for a value that upper-cased is exactly "TRUE".
bool InputIniBoolean(const platform::Runtime& rt, const std::string& Sektion, const std::string& Eintrag,
                     bool MitMeldung);

}  // namespace tavoline
