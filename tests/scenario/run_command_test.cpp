// `tavoline run` end to end: scripts parsed strictly, the state dump of a whole flow.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/fixtures.h"

namespace tavoline {
namespace {

using Result = test::CommandResult;

class RunCommand : public ::testing::Test {
protected:
    // "@" in a script stands for the project folder, so dumps land there.
    Result run(std::string script, const std::string& options = "") {
        for (std::size_t at; (at = script.find('@')) != std::string::npos;) script.replace(at, 1, project.path() + "/");
        const std::string scriptFile = project.file("scenario.txt");
        std::ofstream(scriptFile) << script;
        const std::string cmd = std::string(TAVOLINE_CLI) + " run --project " + project.path() + " --script " +
                                scriptFile + " " + options + " 2>&1";
        return test::shell(cmd);
    }
    nlohmann::json dump(const std::string& name) {
        std::ifstream f(project.file(name));
        return nlohmann::json::parse(f);
    }
    static const nlohmann::json& widget(const nlohmann::json& d, const std::string& name, int index) {
        for (const auto& w : d["widgets"])
            if (w["name"] == name && w["index"] == index) return w;
        throw std::runtime_error("no widget " + name);
    }
    test::ProjectCopy project;
};

TEST_F(RunCommand, BadLinesStopTheRunWithTheirLineNumber) {
    const struct {
        int n;
        const char* script;
        const char* message;
    } cases[] = {
        {1, "tick\nfly away\n", "line 2: unknown command 'fly'"},
        {2, "# comment\n\ntick many\n", "line 3: N must be a whole number"},
        {3, "footer 12\n", "line 1: KEY must be a whole number from 1 to 11"},
        {4, "call WerteLesen\n", "line 1: WerteLesen takes true or false"},
        {5, "plc tvl_kopf 1\n", "line 1: usage: plc MEMBER ELEMENT VALUE"},
        {6, "tick\ndump\n", "line 2: wrong number of arguments"},
        {7, "screenshot x.png\n", "line 1: screenshot needs the panel"},
    };
    for (const auto& c : cases) {
        const Result r = run(std::string(c.script) + "dump @never.json\n");
        EXPECT_EQ(r.status, 2) << "case " << c.n << ": " << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << "case " << c.n << ": " << r.output;
    }
    EXPECT_FALSE(std::ifstream(project.file("never.json")).good()) << "nothing ran";
}

TEST_F(RunCommand, WorkedLayoutExampleAt1024FromTheDump) {
    const Result r = run("dump @d.json\n", "--resolution 1024");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("message:"), std::string::npos) << "the example project shows without a message";
    const auto d = dump("d.json");
    EXPECT_EQ(d["control"]["Width"], 15360);
    EXPECT_EQ(d["control"]["Height"], 11520);
    const auto& kopf = widget(d, "KopfText", 1);
    EXPECT_EQ(kopf["left"], 45);
    EXPECT_EQ(kopf["top"], 45);
    EXPECT_EQ(kopf["width"], 5700);
    EXPECT_EQ(kopf["height"], 315);
    EXPECT_EQ(kopf["font_class"], "11LSU");
    EXPECT_EQ(widget(d, "SollWert", 1)["font_size"], 11);
    EXPECT_EQ(widget(d, "Beschriftung", 5)["top"].get<double>() - widget(d, "Beschriftung", 1)["top"].get<double>(),
              4 * 360);
    EXPECT_EQ(d["items"][0]["Rest"], 313);
    EXPECT_EQ(d["reports"].size(), 0u);
    EXPECT_EQ(d["footer"].size(), 11u);
}

TEST_F(RunCommand, UnchangedTicksWriteNothingAndChangedOnesOnlyWhatChanged) {
    const Result r = run("plc counters off\ntick\ndump @a.json\ntick 3\ndump @b.json\nplc tvl_kopf 1 10000\ntick\ndump @c.json\n");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(dump("b.json")["writes"], 0);
    const auto c = dump("c.json");
    EXPECT_GT(c["writes"].get<int>(), 0);
    EXPECT_EQ(widget(c, "KopfWert", 2)["text"], "1000");
    EXPECT_EQ(c["variables"]["Ch1.T_tvl<.tvl_kopf>"][1], 10000);
}

}  // namespace
}  // namespace tavoline
