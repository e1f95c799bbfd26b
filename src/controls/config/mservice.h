#pragma once
// The module state of MService, shared by every control of the library in one process: the INI
// store's lines and the preset store's rows. One instance, reached through MService() (a function,
// so that every user of the shared library sees the library's own copy).
#include <string>

#include "common/bounded_array.h"
#include "common/checked_int.h"
#include "config/preset_def.h"

namespace tavoline {

inline constexpr int kIniZeilenMax = 5000;
inline constexpr int kPresetsMax = 350;

struct MServiceDaten {
    // INI store.
    Array<std::string, 1, kIniZeilenMax> IniZeilen{};  // lines in file order, as UTF-8, without line ends
    Integer IniZeilenZahl{0};                          // lines loaded; lookups see 1..IniZeilenZahl
    bool IniOffen = false;                             // set by OpenIni, cleared by CloseIni
    std::string IniDatei;                              // full name last given to OpenIni
    // Preset store.
    Array<PresetDef, 1, kPresetsMax> PresetDefs{};  // presets of the last load, in table order
    Integer PresetAnzahl{0};                        // presets of the last load
};

MServiceDaten& MService();

}  // namespace tavoline
