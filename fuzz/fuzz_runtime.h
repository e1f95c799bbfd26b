#pragma once
// A minimal embedded runtime for the fuzz targets: a project folder in a temporary directory and a
// host that acknowledges and forgets every message box (a fuzz run shows millions). No error
// component is installed, so reports are dropped.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/failure.h"
#include "embedded/project_folder.h"
#include "platform/runtime.h"
#include "sqlite/sqlite_database.h"

namespace tavoline::fuzz {

class StillerHost : public platform::Host {
public:
    void messageBox(const std::string&) override {}
    void doEvents() override {}
    bool fileExists(const std::string& path) override {
        std::error_code ec;
        return std::filesystem::is_regular_file(path, ec);
    }
    platform::Picture loadPicture(const std::string&) override { fail(FehlerNr::DateiNichtGefunden); }
    const std::vector<std::string>& messages() const override { return keine_; }

private:
    std::vector<std::string> keine_;
};

struct Umgebung {
    explicit Umgebung(const std::string& stem)
        : root(std::filesystem::temp_directory_path() / (stem + std::to_string(::getpid()))), project(root.string()) {
        std::filesystem::create_directories(root / "Tavoline");
        platform::Runtime& r = rt;
        r.project = &project;
        r.host = &host;
        r.openDatabase = &platform::sqlite::oeffneVorhandene;
    }
    std::filesystem::path root;
    platform::ProjectFolder project;
    StillerHost host;
    platform::Runtime rt;
};

}  // namespace tavoline::fuzz
