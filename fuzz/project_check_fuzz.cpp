// libFuzzer target: arbitrary bytes as one file of a project (the first byte picks which), checked
// as `tavoline check` does. Every outcome is a list of problems; nothing else may come out.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "check/project_check.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path root = [] {
        const fs::path r = fs::temp_directory_path() / ("tavoline-check-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(r / "Tavoline");
        fs::create_directories(r / "texts");
        return r;
    }();
    static const char* const files[] = {"project.toml", "variables.toml", "texts/en.toml", "Tavoline/Tavoline.ini"};
    if (size == 0) return 0;
    const char* file = files[data[0] % 4];
    {
        std::ofstream f(root / file, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    tavoline::scenario::PanelOptions o;
    o.project = root.string();
    for (const auto& p : tavoline::check::checkProject(o)) {
        if (p.message.empty() || (p.line > 0) != (p.column > 0)) std::abort();
        (void)tavoline::check::format(p);
    }
    fs::remove(root / file);
    return 0;
}
