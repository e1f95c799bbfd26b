#pragma once
// What the programs share: their version, where the example project is, the exit status of a
// command line that could not be parsed, and the runtime folder Qt wants.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <tavoline/version.h>

namespace tavoline::program {

// The example project that belongs to the program: <folder of the program>/TAVOLINE_BIN_TO_DATA/
// example/project, the installed data (share/tavoline) or, in the build tree, a link to the
// source's example. Without one, "example/project" of the working folder.
inline std::string defaultProject() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path data =
            (self.parent_path() / TAVOLINE_BIN_TO_DATA / "example" / "project").lexically_normal();
        if (std::filesystem::is_directory(data, ec)) return data.string();
    }
    return "example/project";
}

// `--version` prints the version on standard output and exits 0.
inline void addVersion(CLI::App& app) { app.set_version_flag("--version", std::string(TAVOLINE_VERSION)); }

// After a CLI::ParseError: help and --version exit 0; anything else is a usage error, reported
// with CLI11's message and its hint, exit status 2.
inline int exitStatus(const CLI::App& app, const CLI::ParseError& e) { return app.exit(e) == 0 ? 0 : 2; }

// Qt wants a private runtime folder; headless machines often have none. Makes one below the temp
// folder for this user when XDG_RUNTIME_DIR is not set.
inline void ensureQtRuntimeFolder() {
    if (std::getenv("XDG_RUNTIME_DIR")) return;
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec) / ("tavoline-runtime-" + std::to_string(getuid()));
    std::filesystem::create_directories(dir, ec);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    if (!ec) setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

}  // namespace tavoline::program
