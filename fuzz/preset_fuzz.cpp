// libFuzzer target: arbitrary bytes as the preset database, loaded, looked up and written back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/preset_store.h"
#include "fuzz_runtime.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tavoline::fuzz::Umgebung u("tavoline-preset-fuzz-");
    static const bool ohneWarten = (tavoline::PresetWartezeitSetzen(0), true);  // nothing else holds the file
    (void)ohneWarten;
    const fs::path db = u.root / "Tavoline" / "Tavoline.db";
    std::error_code ec;
    for (const char* rest : {"-journal", "-wal", "-shm"}) fs::remove(db.string() + rest, ec);
    {
        std::ofstream f(db, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const tavoline::Integer n = tavoline::INI_Datenbank_Einlesen(u.rt, "Tavoline\\Tavoline.db", "0", "alle");
    if (n < 0 || n > tavoline::kPresetsMax || n != tavoline::MService().PresetAnzahl) __builtin_trap();
    tavoline::INI_Daten_Lesen("Reset", 0);
    tavoline::INI_Datenbank_Einlesen(u.rt, "Tavoline\\Tavoline.db", "1", "Reset");
    tavoline::INI_Datenbank_Schreiben(u.rt, "Tavoline\\Tavoline.db", "alle");
    return 0;
}
