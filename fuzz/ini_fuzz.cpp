// libFuzzer target: arbitrary bytes as the settings file, read by OpenIni and looked up.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/ini_store.h"
#include "platform/embedded/project_folder.h"
#include "platform/runtime.h"

namespace fs = std::filesystem;

namespace {

// A host that acknowledges and forgets every message box (a fuzz run shows millions).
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
    Umgebung() : root(fs::temp_directory_path() / ("tavoline-ini-fuzz-" + std::to_string(::getpid()))), project(root.string()) {
        fs::create_directories(root / "Tavoline");
        tavoline::platform::Runtime r;
        r.project = &project;
        r.host = &host;
        tavoline::platform::installRuntime(r);  // no error component: reports are dropped
    }
    fs::path root;
    tavoline::platform::ProjectFolder project;
    StillerHost host;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Umgebung u;
    {
        std::ofstream f(u.root / "Tavoline" / "Tavoline.ini", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        tavoline::OpenIni("Tavoline\\Tavoline.ini", true, true);
    } catch (const tavoline::Failure&) {
        // A file of more than 5000 lines: passed to the caller by design.
    }
    // Names taken from the input as well, so sections and keys of the file itself are found.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string sektion = bytes.substr(0, std::min<std::size_t>(size, 12));
    const std::string eintrag = size > 12 ? bytes.substr(12, 6) : "F1";
    tavoline::FindeIniEintrag("Machine1", "F1", true);
    tavoline::InputIniBoolean("MACHINE1", "f10", false);
    tavoline::InputIniString("Footer", "F3", true);
    tavoline::InputIniString(sektion, eintrag, true);
    tavoline::CloseIni();
    return 0;
}
