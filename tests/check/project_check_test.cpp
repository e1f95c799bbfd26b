// `tavoline check` on broken projects, one fault each; the check that `tavoline run` makes at start;
// the ranges of the panel's options; --strict and a PLC that never answers.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "check/project_check.h"
#include "sqlite/sqlite_db.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace tavoline {
namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Where text first stands in a file of the example project: 1-based line; and a file's line count.
int lineOf(const std::string& rel, const std::string& text) {
    const std::string t = slurp(test::examplProject() + "/" + rel);
    const auto at = t.find(text);
    return at == std::string::npos ? 0 : 1 + static_cast<int>(std::count(t.begin(), t.begin() + static_cast<long>(at), '\n'));
}
int lineCount(const std::string& rel) {
    const std::string t = slurp(test::examplProject() + "/" + rel);
    return static_cast<int>(std::count(t.begin(), t.end(), '\n'));
}
std::string at(const std::string& rel, int line, int column) {
    return rel + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

class CheckCommand : public ::testing::Test {
protected:
    // The tool with these arguments; stdout and stderr apart.
    Result tool(const std::string& args) {
        const std::string err = project().file("stderr.txt");
        const std::string cmd = std::string(TAVOLINE_CLI) + " " + args + " 2>" + err;
        Result r;
        const test::CommandResult c = test::shell(cmd);
        r.status = c.status;
        r.out = c.output;
        r.err = slurp(err);
        fs::remove(err);
        return r;
    }
    Result check() { return tool("check --project " + project().path()); }
    Result run(const std::string& script, const std::string& options = "") {
        std::ofstream(project().file("scenario.txt")) << script;
        const Result r = tool("run --project " + project().path() + " --script " + project().file("scenario.txt") + " " + options);
        fs::remove(project().file("scenario.txt"));
        return r;
    }

    void write(const std::string& rel, const std::string& text) { std::ofstream(project().file(rel), std::ios::binary) << text; }
    void replace(const std::string& rel, const std::string& from, const std::string& to) {
        std::string t = slurp(project().file(rel));
        const auto at = t.find(from);
        ASSERT_NE(at, std::string::npos) << from << " in " << rel;
        t.replace(at, from.size(), to);
        write(rel, t);
    }
    // A folder beside the project, removed with it.
    std::string outside(const std::string& name) {
        const std::string p = project().path() + "-" + name;
        outsiders_.push_back(p);
        return p;
    }
    void TearDown() override {
        for (const auto& p : outsiders_) fs::remove_all(p);
    }

    const test::ProjectCopy& project() const { return *copy_; }
    std::unique_ptr<test::ProjectCopy> copy_ = std::make_unique<test::ProjectCopy>();
    std::vector<std::string> outsiders_;
};

TEST_F(CheckCommand, TheExampleProjectHasNoProblem) {
    const Result r = check();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The first two members of the default register map, and all seven.
const std::string map =
    "[plc.map.tvl_kopf]\naddress = 0\ncount = 10\nbits = 32\n"
    "[plc.map.tvl_faktor]\naddress = 20\ncount = 3\nbits = 32\n";
const std::string fullMap = map +
                            "[plc.map.tvl_bits]\naddress = 26\ncount = 30\n"
                            "[plc.map.tvl_vorgabe]\naddress = 56\ncount = 30\nbits = 32\n"
                            "[plc.map.tvl_istwert]\naddress = 116\ncount = 30\nbits = 32\n"
                            "[plc.map.tvl_letzter]\naddress = 176\ncount = 30\nbits = 32\nword_order = \"low_first\"\n"
                            "[plc.map.tvl_aender]\naddress = 236\n";

TEST_F(CheckCommand, WhatThePanelAcceptsIsNoProblem) {
    write("project.toml", slurp(project().file("project.toml")) + fullMap);
    replace("variables.toml", "[variables]\n",
            "[variables]\n\"Ch-1.extra\" = { type = \"int32\", values = [1, 2] }\n\"Ch-1.plain\" = 5\n");
    write("texts/en.toml", slurp(project().file("texts/en.toml")) + "[Extra]\n\"M7.1\" = \"a key with a dot\"\n");
    const Result r = check();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
}

TEST_F(CheckCommand, EachFaultGivesItsLineAndExit1) {
    const int end = lineCount("project.toml");  // the map below starts on the next line
    const auto append = [this](const std::string& rel, const std::string& text) {
        write(rel, slurp(project().file(rel)) + text);
    };
    const struct Case {
        const char* name;
        std::function<void()> fault;
        std::string line;  // the expected line, after the project folder and "/"
    } cases[] = {
        {"no variables.toml", [&] { fs::remove(project().file("variables.toml")); },
         "variables.toml: missing: no runtime variable is defined, so the control's reads fail"},
        {"no settings file", [&] { fs::remove(project().file("Tavoline/Tavoline.ini")); },
         "Tavoline/Tavoline.ini: missing: every footer key is shown as not configured"},
        {"a resolution that is no number", [&] { replace("project.toml", "resolution = 1280", "resolution = \"wide\""); },
         at("project.toml", lineOf("project.toml", "resolution ="), 14) + "[panel] resolution must be a whole number from 1 to 32767 (a panel width in pixels such as "
         "800, 1024 or 1280), not \"wide\""},
        {"a password level out of range", [&] { replace("project.toml", "password = 3", "password = 9"); },
         at("project.toml", lineOf("project.toml", "password ="), 12) + "[panel] password must be a whole number from 0 to 5 (the operator's password level at "
         "start), not 9"},
        {"an unknown setting", [&] { replace("project.toml", "[plc]\n", "[plc]\ncolour = \"red\"\n"); },
         at("project.toml", lineOf("project.toml", "[plc]") + 1, 1) + "unknown setting 'colour' in [plc]"},
        {"a TOML syntax error", [&] { replace("project.toml", "language = \"en\"", "language = en"); },
         at("project.toml", lineOf("project.toml", "language ="), 12) + "Error while parsing value: could not determine value type"},
        {"a text list that is no TOML", [&] { append("texts/de.toml", "\n\"999\" = \"open\n"); },
         at("texts/de.toml", lineCount("texts/de.toml") + 2, 14) + "Error while parsing string"},
        {"no text list for the language", [&] { replace("project.toml", "language = \"en\"", "language = \"fr\""); },
         at("project.toml", lineOf("project.toml", "language ="), 12) + "no text list texts/fr.toml for language \"fr\""},
        {"a text that is no string", [&] { append("texts/en.toml", "\"998\" = 12\n"); },
         at("texts/en.toml", lineCount("texts/en.toml") + 1, 9) + "text '998' in ["},
        {"a register map with 2 of the 7 members", [&] { append("project.toml", map); },
         at("project.toml", end + 1, 1) + "[plc.map] has no member tvl_bits: a map that is given must list every member of T_tvl"},
        {"an unknown member", [&] { append("project.toml", fullMap + "[plc.map.tvl_bogus]\naddress = 300\n"); },
         at("project.toml", end + 27, 10) + "unknown member 'tvl_bogus' in [plc.map] (T_tvl has tvl_kopf, tvl_faktor, tvl_bits, "
         "tvl_vorgabe, tvl_istwert, tvl_letzter, tvl_aender)"},
        {"overlapping members",
         [&] {
             std::string m = fullMap;
             m.replace(m.find("address = 20"), 12, "address = 18");
             append("project.toml", m);
         },
         at("project.toml", end + 6, 11) + "[plc.map] tvl_faktor (registers 18..23) overlaps tvl_kopf (registers 0..19)"},
        {"a member of the wrong size",
         [&] {
             std::string m = fullMap;
             m.replace(m.find("address = 26\ncount = 30"), 23, "address = 26\ncount = 20");
             append("project.toml", m);
         },
         at("project.toml", end + 11, 9) + "[plc.map.tvl_bits] count must be 30: the controls read tvl_bits with 30 elements"},
        {"a variable that does not fit its type",
         [&] { replace("variables.toml", "\"Ch-1.intern<.passwort>\" = { type = \"int16\", value = 3 }",
                       "\"Ch-1.intern<.passwort>\" = { type = \"int16\", value = 70000 }"); },
         at("variables.toml", lineOf("variables.toml", "\"Ch-1.intern<.passwort>\""), 1) + "'Ch-1.intern<.passwort>': Overflow"},
        {"a variable the control reads is missing",
         [&] { replace("variables.toml", "\"Ch-1.intern_tvl<.tvl_anzmodus>\" = { type = \"int16\", value = 0 }\n", ""); },
         "variables.toml: no variable 'Ch-1.intern_tvl<.tvl_anzmodus>' in [variables]: the control's read of it fails"},
        {"a data block member of the wrong size",
         [&] { replace("variables.toml", "tvl_faktor = { type = \"int32\", values = [1500, 500, 20] }",
                       "tvl_faktor = { type = \"int32\", values = [1500, 500] }"); },
         at("variables.toml", lineOf("variables.toml", "tvl_faktor ="), 14) + "'tvl_faktor' needs 3 elements"},
        {"a missing picture of the screen", [&] { fs::remove(project().file("Tavoline/Tavoline_Key0_1280.gif")); },
         "Tavoline/Tavoline_Key0_1280.gif: missing picture (the row keys in display mode 1)"},
        {"a picture that is no GIF", [&] { write("Tavoline/Tavoline_Info_1280.gif", "GIF89a, or so it says"); },
         "Tavoline/Tavoline_Info_1280.gif: not a picture the panel can load"},
        {"a missing picture the settings file names",
         [&] { replace("Tavoline/Tavoline.ini", "F1=Standard\\F_Home_1280.gif", "F1=Standard\\F_Nope.gif"); },
         at("Tavoline/Tavoline.ini", lineOf("Tavoline/Tavoline.ini", "F1=Standard"), 4) + "picture 'Standard\\F_Nope.gif' of footer key 1: missing"},
        {"a key value that reads as FALSE", [&] { replace("Tavoline/Tavoline.ini", "F2=TRUE", "F2=YES"); },
         at("Tavoline/Tavoline.ini", lineOf("Tavoline/Tavoline.ini", "F2=TRUE"), 4) + "F2=YES reads as FALSE: write TRUE or FALSE"},
        {"a settings file with LF line ends",
         [&] {
             std::string t = slurp(project().file("Tavoline/Tavoline.ini"));
             for (std::size_t at; (at = t.find("\r\n")) != std::string::npos;) t.erase(at, 1);
             write("Tavoline/Tavoline.ini", t);
         },
         "Tavoline/Tavoline.ini:1:82: the line ends with LF alone"},
        {"a key the store never reads", [&] { replace("Tavoline/Tavoline.ini", "F3=TRUE", "F3 =TRUE"); },
         at("Tavoline/Tavoline.ini", lineOf("Tavoline/Tavoline.ini", "F3=TRUE"), 1) +
             "'F3 =TRUE' is never read: no space may stand before the key or before '='"},
        {"a section given twice", [&] { append("Tavoline/Tavoline.ini", "[machine1]\r\nF1=FALSE\r\n"); },
         at("Tavoline/Tavoline.ini", lineCount("Tavoline/Tavoline.ini") + 1, 1) + "section [machine1] again: only the first one, on line " +
             std::to_string(lineOf("Tavoline/Tavoline.ini", "[Machine1]")) + ", counts"},
        {"an unknown section", [&] { append("Tavoline/Tavoline.ini", "[Colours]\r\n"); },
         at("Tavoline/Tavoline.ini", lineCount("Tavoline/Tavoline.ini") + 1, 1) + "unknown section [Colours]"},
        {"no section for the panel's machine", [&] { replace("Tavoline/Tavoline.ini", "[Machine1]", "[Machine7]"); },
         "Tavoline/Tavoline.ini: no section [Machine1] for the panel's machine 1"},
        {"a preset database that is no database", [&] { write("Tavoline/Tavoline.db", "just some text, no SQLite"); },
         "Tavoline/Tavoline.db: not a preset database: file is not a database"},
        {"an access level out of range",
         [&] {
             auto db = platform::sqlite::Db::vorhandene(project().file("Tavoline/Tavoline.db"), 1000);
             db.exec("UPDATE PRESET_DEFS SET Pass = 9 WHERE var_name = 'Sollwert'");
         },
         "Tavoline/Tavoline.db: row 'Sollwert' has Pass 9: an access level is a whole number from 0 to 5"},
        {"a preset database that links outside",
         [&] {
             const std::string away = outside("db");
             fs::create_directories(away);
             fs::rename(project().file("Tavoline/Tavoline.db"), away + "/Tavoline.db");
             fs::create_symlink(away + "/Tavoline.db", project().file("Tavoline/Tavoline.db"));
         },
         "Tavoline/Tavoline.db: 'Tavoline\\Tavoline.db' leads outside the project folder"},
        {"a picture folder that links outside",
         [&] {
             const std::string away = outside("Standard");
             fs::rename(project().file("Standard"), away);
             fs::create_directory_symlink(away, project().file("Standard"));
         },
         "Standard/F_Exit_1280.gif: 'Standard\\F_Exit_1280.gif' leads outside the project folder"},
        {"a log folder that links outside",
         [&] {
             const std::string away = outside("log");
             fs::create_directories(away);
             fs::create_directory_symlink(away, project().file("log"));
         },
         "log: the log folder leads outside the project folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copy_ = std::make_unique<test::ProjectCopy>();
        c.fault();
        const Result r = check();
        EXPECT_EQ(r.status, 1);
        const std::string want = project().path() + "/" + c.line;
        bool found = false;
        for (const auto& l : lines(r.out)) found = found || l.rfind(want, 0) == 0;
        EXPECT_TRUE(found) << "want: " << want << "\ngot:\n" << r.out;
    }
}

TEST_F(CheckCommand, ThePanelOptionsTakeThePlaceOfTheProjectsSettings) {
    const Result r = tool("check --project " + project().path() + " --language fr --resolution 800");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, project().path() + "/texts/fr.toml: missing: the texts of the panel's language 'fr'\n");
    EXPECT_EQ(tool("check --project " + project().path() + " --password 99").status, 2);
}

TEST_F(CheckCommand, AMissingFolderIsAUsageError) {
    const Result r = tool("check --project " + project().path() + "-nowhere");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
}

TEST_F(CheckCommand, RunPrintsTheProblemsAndStillStarts) {
    replace("project.toml", "resolution = 1280", "resolution = \"wide\"");
    const Result r = run("tick\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(project().path() + "/project.toml:3:14: [panel] resolution must be a whole number"), std::string::npos)
        << r.err;
}

TEST_F(CheckCommand, RunStopsWithExit2WhenItCannotStart) {
    const struct {
        const char* name;
        std::string project;
        std::function<void()> fault;
        const char* message;
    } cases[] = {
        {"no project folder", project().path() + "-nowhere", [] {}, "does not exist"},
        {"an unknown PLC channel", project().path(),
         [&] { replace("project.toml", "channel = \"sim\"", "channel = \"teleport\""); }, "Unknown PLC channel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault();
        const Result r = tool("run --project " + c.project);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(CheckCommand, PanelOptionsOutsideTheirRangeAreUsageErrors) {
    for (const char* option : {"--password 99", "--password 40000", "--password -1", "--machine 70000", "--machine -40000",
                               "--resolution 0", "--resolution 40000"}) {
        SCOPED_TRACE(option);
        const Result r = run("tick\n", option);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("not in range"), std::string::npos) << r.err;
    }
    EXPECT_EQ(run("tick\n", "--password 5 --machine 2 --resolution 800").status, 0);
}

TEST_F(CheckCommand, StrictRunsFailOnAnyFailureReport) {
    replace("variables.toml", "\"Ch-1.intern_tvl<.tvl_anzmodus>\" = { type = \"int16\", value = 0 }\n", "");
    EXPECT_EQ(run("tick\n").status, 0);
    const Result strict = run("tick\n", "--strict");
    EXPECT_EQ(strict.status, 1);
    EXPECT_NE(strict.err.find("(--strict)"), std::string::npos) << strict.err;
    fs::remove_all(project().file("log"));
    write("variables.toml", slurp(test::examplProject() + "/variables.toml"));
    EXPECT_EQ(run("tick\n", "--strict").status, 0) << "no report, no failure";
}

TEST_F(CheckCommand, ARunOnAPlcThatNeverAnswersFails) {
    // A port of loopback on which nothing listens.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ::close(s);
    replace("project.toml", "timeout_ms = 1000", "timeout_ms = 100");
    const Result r = run("tick 2\n", "--plc modbus://127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the PLC was never reachable"), std::string::npos) << r.err;
}

// The preset database as a link to a file outside the project: nothing writes through it.
TEST_F(CheckCommand, APresetDatabaseThatLinksOutsideIsNeverWritten) {
    const std::string away = outside("db");
    fs::create_directories(away);
    const std::string target = away + "/Tavoline.db";
    fs::rename(project().file("Tavoline/Tavoline.db"), target);
    fs::create_symlink(target, project().file("Tavoline/Tavoline.db"));
    const std::string before = slurp(target);

    // A level change at the panel: the settings dialog on a row, level 4, and the levels saved.
    const Result r = run("touch TasteAnzeige 2\nfooter 4\ntouch Tasten 7\ncall IniSchreiben\n", "--password 5");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string told = "'Tavoline\\Tavoline.db' leads outside the project folder";
    const auto first = r.err.find("tavoline run: " + told);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("tavoline run: " + told, first + 1), std::string::npos) << "told once:\n" << r.err;
    EXPECT_NE(r.err.find(target), std::string::npos) << "the message names where it leads";

    // And the preset tool's changes.
    const Result set = tool("presets set Reset --pass 1 --project " + project().path());
    EXPECT_EQ(set.status, 1);
    EXPECT_NE(set.err.find(told), std::string::npos) << set.err;
    EXPECT_EQ(slurp(target), before);

    // A library folder that links outside: the tool creates nothing there either.
    fs::remove_all(project().file("Tavoline"));
    const std::string folder = outside("lib");
    fs::create_directories(folder);
    fs::create_directory_symlink(folder, project().file("Tavoline"));
    const Result init = tool("presets init --project " + project().path());
    EXPECT_EQ(init.status, 1);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(slurp(target), before);
}

// The link appears while the panel runs: the level set in the open settings dialog is not saved
// through it, and the operator's message names the missing file.
class LinkAtRunTime : public test::SessionTest {};

TEST_F(LinkAtRunTime, ALevelChangeDoesNotWriteThroughALinkOutside) {
    startStill({.password = 5});
    std::vector<std::string> told;
    session->project().onOutside = [&](const std::string& m) { told.push_back(m); };
    run("touch TasteAnzeige 2\nfooter 4\ntouch Tasten 7");
    ASSERT_TRUE(tvl().IniEingabe().active) << "the settings dialog is open";

    const std::string target = project.path() + "-outside.db";
    fs::rename(project.file("Tavoline/Tavoline.db"), target);
    fs::create_symlink(target, project.file("Tavoline/Tavoline.db"));
    const std::string before = slurp(target);
    run("level 4\nfinish");
    EXPECT_EQ(slurp(target), before);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(target), std::string::npos) << told[0];
    bool named = false;
    for (const auto& m : session->host().messages()) named = named || m.find("<outside the project>") != std::string::npos;
    EXPECT_TRUE(named) << "the operator is told the file cannot be loaded";
    fs::remove(target);
}

// Without the link, the same level change reaches the database: the scenario above changes a level.
TEST_F(CheckCommand, TheLevelChangeOfTheSymlinkTestWritesTheDatabaseInside) {
    const std::string db = project().file("Tavoline/Tavoline.db");
    const std::string before = slurp(db);
    const Result r = run("touch TasteAnzeige 2\nfooter 4\ntouch Tasten 7\nlevel 4\nfinish\n", "--password 5");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(db), before);
}

}  // namespace
}  // namespace tavoline
