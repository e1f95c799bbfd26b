#pragma once
// One stored preset: a row of the preset table with its engine row identity.
#include <cstdint>
#include <string>

#include <tavoline/checked_int.h>

namespace tavoline {

struct PresetDef {
    std::int64_t Lesezeichen = 0;  // the row's identity in the database (SQLite rowid); 0 = none
    std::string var_name;
    Integer offset_or_bitno{0};
    double abs_min = 0;
    double abs_max = 0;
    double Min = 0;
    double Max = 0;
    Integer Pass{0};
    // Whether this entry holds a level that was loaded from the database or set by the supervisor.
    // Until then its action is refused at every password level (access fails closed).
    bool Geladen = false;
};

}  // namespace tavoline
