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

TEST_F(ProjectService, NamesWhoseRealPathLeavesTheFolderAreMissingFiles) {
    const std::string away = root + "-away";
    fs::create_directories(away + "/Standard");
    std::ofstream(away + "/Tavoline.db") << "outside";
    std::ofstream(away + "/Standard/F_Exit_1280.gif") << "outside";
    fs::create_directories(fs::path(root) / "Tavoline");
    fs::create_directories(fs::path(root) / "Pictures");
    std::ofstream(fs::path(root) / "Pictures" / "own.gif") << "inside";
    fs::create_symlink(away + "/Tavoline.db", fs::path(root) / "Tavoline" / "Tavoline.db");
    fs::create_directory_symlink(away + "/Standard", fs::path(root) / "Standard");
    fs::create_symlink("../Tavoline/../../" + fs::path(away).filename().string() + "/Tavoline.db",
                       fs::path(root) / "Tavoline" / "Relative.db");
    fs::create_symlink("../Pictures/own.gif", fs::path(root) / "Tavoline" / "Own.gif");  // stays inside
    std::vector<std::string> told;
    project->onOutside = [&](const std::string& m) { told.push_back(m); };

    for (const std::string n : {"Tavoline\\Tavoline.db", "tavoline\\TAVOLINE.DB", "Standard\\F_Exit_1280.gif",
                                "Standard\\Missing.gif", "Tavoline\\Relative.db"}) {
        SCOPED_TRACE(n);
        const std::string p = project->fullPath(n);
        EXPECT_TRUE(below(p, project->root())) << p;
        EXPECT_FALSE(fs::exists(p)) << p;
        EXPECT_EQ(project->fullPath(n), p) << "the same name gives the same path";
        EXPECT_NE(project->outside(n), "");
    }
    ASSERT_EQ(told.size(), 5u) << "one message per name, however often it is asked for";
    EXPECT_EQ(told[0], "'Tavoline\\Tavoline.db' leads outside the project folder '" + project->root() + "': it resolves to '" +
                           fs::canonical(away + "/Tavoline.db").string() + "'; it is treated as a missing file");

    EXPECT_EQ(project->fullPath("Tavoline\\Own.gif"), project->root() + "/Tavoline/Own.gif") << "a link inside is fine";
    EXPECT_EQ(project->outside("Tavoline\\Own.gif"), "");
    EXPECT_EQ(told.size(), 5u);
    fs::remove_all(away);
}

TEST_F(ProjectService, AProjectFolderReachedThroughALinkResolvesInside) {
    fs::create_directories(fs::path(root) / "Tavoline");
    std::ofstream(fs::path(root) / "Tavoline" / "Tavoline.ini") << "[Footer]\n";
    const std::string link = root + "-link";
    fs::create_directory_symlink(root, link);
    ProjectFolder viaLink(link);
    EXPECT_EQ(viaLink.fullPath("Tavoline\\Tavoline.ini"), viaLink.root() + "/Tavoline/Tavoline.ini");
    EXPECT_TRUE(fs::exists(viaLink.fullPath("Tavoline\\Tavoline.ini")));
    fs::remove(link);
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
