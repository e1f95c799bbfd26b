// libFuzzer target: arbitrary bytes as the settings file, read by OpenIni and looked up.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/ini_store.h"
#include "fuzz_runtime.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tavoline::fuzz::Umgebung u("tavoline-ini-fuzz-");
    {
        std::ofstream f(u.root / "Tavoline" / "Tavoline.ini", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        tavoline::OpenIni(u.rt, "Tavoline\\Tavoline.ini", true, true);
    } catch (const tavoline::Failure&) {
        // A file of more than 5000 lines: passed to the caller by design.
    }
    // Names taken from the input as well, so sections and keys of the file itself are found.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string sektion = bytes.substr(0, std::min<std::size_t>(size, 12));
    const std::string eintrag = size > 12 ? bytes.substr(12, 6) : "F1";
    tavoline::FindeIniEintrag(u.rt, "Machine1", "F1", true);
    tavoline::InputIniBoolean(u.rt, "MACHINE1", "f10", false);
    tavoline::InputIniString(u.rt, "Footer", "F3", true);
    tavoline::InputIniString(u.rt, sektion, eintrag, true);
    tavoline::CloseIni();
    return 0;
}
