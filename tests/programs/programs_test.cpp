// The programs as a user meets them: --version, usage errors, the example project found without
// --project, and the offscreen panel telling the messages it acknowledged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "support/fixtures.h"

namespace tavoline {
namespace {

struct Result {
    int status = -1;
    std::string out;  // standard output only
};

// Runs a shell command line in `dir`; standard error goes to the test's log.
Result run(const std::string& command, const std::string& dir = std::filesystem::temp_directory_path()) {
    const test::CommandResult c = test::shell("cd '" + dir + "' && " + command);
    return {c.status, c.output};
}

std::vector<std::string> programs() {
    std::vector<std::string> p{TAVOLINE_CLI, TAVOLINE_PICGEN_PROGRAM};
#ifdef TAVOLINE_PANEL_PROGRAM
    p.push_back(TAVOLINE_PANEL_PROGRAM);
#endif
    return p;
}

TEST(Programs, VersionIsPrintedOnStandardOutputAndExitsZero) {
    for (const auto& program : programs()) {
        SCOPED_TRACE(program);
        const Result r = run("'" + program + "' --version 2>/dev/null");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(std::regex_match(r.out, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
    }
}

TEST(Programs, UsageErrorsExitTwoWithTheMessageAndAHint) {
    struct Case {
        std::string program, args, message;
    };
    std::vector<Case> cases = {
        {TAVOLINE_CLI, "", "A subcommand is required"},
        {TAVOLINE_CLI, "fly", "A subcommand is required"},  // an unknown command is no command
        {TAVOLINE_CLI, "run --resolution", "--resolution: 1 required"},
        {TAVOLINE_CLI, "run --no-such-option", "The following argument was not expected: --no-such-option"},
        {TAVOLINE_CLI, "plcsim --listen", "--listen: 1 required"},
        {TAVOLINE_PICGEN_PROGRAM, "", "project is required"},
    };
#ifdef TAVOLINE_PANEL_PROGRAM
    cases.push_back({TAVOLINE_PANEL_PROGRAM, "--resolution 999", "--resolution: 999 not in {800,1024,1280}"});
    cases.push_back({TAVOLINE_PANEL_PROGRAM, "--offscreen extra", "The following argument was not expected: extra"});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " " + c.args);
        const Result r = run("'" + c.program + "' " + c.args + " 2>&1 </dev/null");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Run with --help for more information."), std::string::npos) << r.out;
    }
}

TEST(Programs, HelpExitsZero) {
    for (const auto& program : programs()) {
        SCOPED_TRACE(program);
        const Result r = run("'" + program + "' --help 2>&1");
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
    }
}

// Without --project the program takes the example project that belongs to it (in the build tree
// the source's), whatever the working folder.
TEST(Programs, TheExampleProjectIsFoundWithoutProjectOption) {
    test::ProjectCopy work;  // a working folder without example/project
    std::ofstream(work.file("s.txt")) << "tick\ndump " << work.file("d.json") << "\n";
    std::filesystem::remove_all(work.path() + "/example");
    const Result r = run("'" TAVOLINE_CLI "' run --script s.txt", work.path());
    ASSERT_EQ(r.status, 0) << r.out;
    std::ifstream dump(work.file("d.json"));
    const std::string text((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"MaschinenNummer\""), std::string::npos);
}

#ifdef TAVOLINE_PANEL_PROGRAM
TEST(Programs, TheOffscreenPanelTellsTheMessagesItAcknowledged) {
    test::ProjectCopy project;
    std::filesystem::remove(project.file("Tavoline/Tavoline_Key2_1280.gif"));
    const std::string shot = project.file("shot.png");
    const Result r = run("QT_QPA_PLATFORM=offscreen '" TAVOLINE_PANEL_PROGRAM "' --offscreen --ticks 1 --project '" +
                         project.path() + "' --screenshot '" + shot + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "message: Picture '" + project.path() + "/Tavoline/Tavoline_Key2_1280.gif' can not be loaded !\n" +
                         shot + "\n");
}
#endif

}  // namespace
}  // namespace tavoline
