// libFuzzer target: arbitrary bytes as the preset database, loaded, looked up and written back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/preset_store.h"
#include "platform/embedded/project_folder.h"
#include "platform/runtime.h"

namespace fs = std::filesystem;

namespace {

// A host that acknowledges and forgets every message box.
class StillerHost : public tavoline::platform::Host {
public:
    void messageBox(const std::string&) override {}
    void doEvents() override {}
    bool fileExists(const std::string& path) override {
        std::error_code ec;
        return fs::is_regular_file(path, ec);
    }
    tavoline::platform::Picture loadPicture(const std::string&) override {
        tavoline::fail(tavoline::FehlerNr::DateiNichtGefunden);
    }
    const std::vector<std::string>& messages() const override { return keine_; }

private:
    std::vector<std::string> keine_;
};

struct Umgebung {
    Umgebung()
        : root(fs::temp_directory_path() / ("tavoline-preset-fuzz-" + std::to_string(::getpid()))),
          project(root.string()) {
        fs::create_directories(root / "Tavoline");
        tavoline::platform::Runtime r;
        r.project = &project;
        r.host = &host;
        tavoline::platform::installRuntime(r);  // no error component: reports are dropped
        tavoline::PresetWartezeitSetzen(0);     // nothing else holds the file
    }
    fs::path root;
    tavoline::platform::ProjectFolder project;
    StillerHost host;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Umgebung u;
    const fs::path db = u.root / "Tavoline" / "Tavoline.db";
    std::error_code ec;
    for (const char* rest : {"-journal", "-wal", "-shm"}) fs::remove(db.string() + rest, ec);
    {
        std::ofstream f(db, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const tavoline::Integer n = tavoline::INI_Datenbank_Einlesen("Tavoline\\Tavoline.db", "0", "alle");
    if (n < 0 || n > tavoline::kPresetsMax || n != tavoline::MService().PresetAnzahl) __builtin_trap();
    tavoline::INI_Daten_Lesen("Reset", 0);
    tavoline::INI_Datenbank_Einlesen("Tavoline\\Tavoline.db", "1", "Reset");
    tavoline::INI_Datenbank_Schreiben("Tavoline\\Tavoline.db", "alle");
    return 0;
}
