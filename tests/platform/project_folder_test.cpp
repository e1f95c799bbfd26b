// The project service: names resolve below the project folder only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "embedded/project_folder.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace tavoline::platform {
namespace {

class ProjectService : public test::RuntimeTest {};

bool below(const std::string& path, const std::string& root) {
    const auto rel = fs::path(path).lexically_normal().lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

TEST_F(ProjectService, NamesThatLeaveTheFolderResolveToAMissingPathBelowIt) {
    // A file just outside the folder, which must not be reached.
    const std::string outside = fs::path(root).filename().string() + "-outside";
    std::ofstream(root + "-outside") << "x";
    const std::vector<std::string> names = {
        "/etc/passwd", "\\etc\\passwd", "C:\\Windows\\win.ini", "c:x.gif", "..\\x", "..\\..\\x",
        "..\\" + outside, "Tavoline\\..\\..\\" + outside, "Tavoline/../../x", "..", "",
        "\\\\server\\share\\x.gif", "Standard\\..\\Standard\\..\\..\\x", root + "-outside",
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        const std::string p = project->fullPath(n);
        EXPECT_TRUE(below(p, project->root())) << p;
        EXPECT_FALSE(fs::exists(p)) << p;
        EXPECT_EQ(project->fullPath(n), p);  // the same name gives the same path
    }
    std::error_code ec;
    fs::remove(root + "-outside", ec);
}

TEST_F(ProjectService, BackslashBecomesSlashAndOtherLetterCaseIsFound) {
    fs::create_directories(fs::path(root) / "Tavoline");
    std::ofstream(fs::path(root) / "Tavoline" / "Tavoline.ini") << "[Footer]\n";
    struct Case {
        std::string name, rel;
    };
    const std::vector<Case> cases = {
        {"Tavoline\\Tavoline.ini", "Tavoline/Tavoline.ini"},
        {"tavoline\\TAVOLINE.ini", "Tavoline/Tavoline.ini"},
        {"TAVOLINE/tavoline.INI", "Tavoline/Tavoline.ini"},
        {".\\Tavoline\\.\\Tavoline.ini", "Tavoline/Tavoline.ini"},
        {"Tavoline\\\\Tavoline.ini", "Tavoline/Tavoline.ini"},
        {"Standard\\F_Exit_1280.gif", "Standard/F_Exit_1280.gif"},  // missing: kept as written
        {"tavoline\\Fehlt.gif", "Tavoline/Fehlt.gif"},  // folder found in its own case, file missing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(project->fullPath(c.name), project->root() + "/" + c.rel);
    }
}

TEST_F(ProjectService, RequestsAreRecordedAndHandedToTheHost) {
    std::vector<std::int32_t> handed;
    project->onRequest = [&](std::int32_t n) { handed.push_back(n); };
    project->request(2110);
    project->request(7);
    EXPECT_EQ(project->requests(), (std::vector<std::int32_t>{2110, 7}));
    EXPECT_EQ(handed, project->requests());
    project->setChangePermission(0);
    EXPECT_EQ(project->changePermission(), 0);
}

}  // namespace
}  // namespace tavoline::platform
