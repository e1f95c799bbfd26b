// tavoline-panel's start: the project check on stderr, and what stops it with a usage error.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/fixtures.h"

namespace tavoline {
namespace {

struct Started {
    int status = -1;
    std::string err;
};

Started panel(const test::ProjectCopy& project, const std::string& args) {
    const std::string errFile = project.file("stderr.txt");
    const std::string cmd = std::string("QT_QPA_PLATFORM=offscreen ") + TAVOLINE_PANEL_PROGRAM + " --offscreen --ticks 0 " +
                            args + " >/dev/null 2>" + errFile;
    const int status = std::system(cmd.c_str());
    Started s;
    s.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream f(errFile);
    std::stringstream text;
    text << f.rdbuf();
    s.err = text.str();
    return s;
}

TEST(PanelStart, OptionsOutsideTheirRangeAndAMissingFolderAreUsageErrors) {
    test::ProjectCopy project;
    const std::string on = "--project " + project.path() + " ";
    const struct {
        std::string args;
        const char* message;
    } cases[] = {
        {on + "--password 99", "not in range"},
        {on + "--password 40000", "not in range"},
        {on + "--machine 70000", "not in range"},
        {on + "--resolution 0", "not in"},
        {"--project " + project.path() + "-nowhere", "does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Started s = panel(project, c.args);
        EXPECT_EQ(s.status, 2);
        EXPECT_NE(s.err.find(c.message), std::string::npos) << s.err;
    }
}

TEST(PanelStart, ABrokenProjectIsReportedAndThePanelStillStarts) {
    test::ProjectCopy project;
    {
        std::ifstream in(project.file("project.toml"));
        std::stringstream t;
        t << in.rdbuf();
        std::string s = t.str();
        s.replace(s.find("resolution = 1280"), 17, "resolution = \"wide\"");
        std::ofstream(project.file("project.toml")) << s;
    }
    const Started s = panel(project, "--project " + project.path() + " --screenshot " + project.file("shot.png"));
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.err.find(project.path() + "/project.toml:3:14: [panel] resolution must be a whole number"),
              std::string::npos)
        << s.err;
    EXPECT_TRUE(std::ifstream(project.file("shot.png")).good());
}

}  // namespace
}  // namespace tavoline
