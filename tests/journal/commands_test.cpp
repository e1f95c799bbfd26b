// `tavoline journal`, `journal verify` and `due` on what a `tavoline run` stored.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "journal_support.h"
#include "support/fixtures.h"

namespace tavoline {
namespace {

using Result = test::CommandResult;

// Both streams: the messages are part of what is checked.
Result shell(const std::string& cmd) { return test::shell(cmd + " 2>&1"); }

class Commands : public ::testing::Test {
protected:
    Result tool(const std::string& args) { return shell(std::string(TAVOLINE_CLI) + " " + args); }
    Result runScript(const std::string& script, const std::string& options = "--clock 2027-01-01T00:00:00Z") {
        std::ofstream(project.file("scenario.txt")) << script;
        return tool("run --project " + project.path() + " --script " + project.file("scenario.txt") + " " + options);
    }
    nlohmann::ordered_json json(const std::string& args) {
        const Result r = tool(args + " --project " + project.path() + " --format json");
        EXPECT_EQ(r.status, 0) << r.output;
        return nlohmann::ordered_json::parse(r.output);
    }
    test::ProjectCopy project;
};

TEST_F(Commands, DueListsTheStoredItemsAsOfTheRunsClock) {
    ASSERT_EQ(runScript("tick 7200\n").status, 0);
    const auto d = json("due");
    EXPECT_EQ(d["time"], "2027-01-01T02:00:00Z");
    ASSERT_EQ(d["items"].size(), 24u);
    std::vector<std::string> keys;
    for (const auto& [k, v] : d["items"][0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"item", "name", "group", "remaining", "interval", "state", "rate_per_hour",
                                              "due_at"}));
    // Example project: item 1 counts in group 0, which advances 10 tenths a second.
    for (const auto& x : d["items"]) {
        if (x["item"] != 1) continue;
        EXPECT_EQ(x["name"], "Hydraulic oil filter");
        EXPECT_EQ(x["group"], 0);
        EXPECT_EQ(x["interval"], 500);
        EXPECT_EQ(x["remaining"], 313 - 7200);
        EXPECT_EQ(x["state"], "due");
        EXPECT_EQ(x["rate_per_hour"], 3600);
        EXPECT_EQ(x["due_at"], "2027-01-01T00:05:13Z");
    }
    for (std::size_t k = 1; k < d["items"].size(); ++k)
        EXPECT_LE(d["items"][k - 1]["due_at"].get<std::string>(), d["items"][k]["due_at"].get<std::string>());

    const Result csv = tool("due --project " + project.path() + " --format csv");
    EXPECT_EQ(csv.output.substr(0, csv.output.find('\n')), "item,name,group,remaining,interval,state,rate_per_hour,due_at");
    EXPECT_NE(tool("due --project " + project.path()).output.find("as of 2027-01-01T02:00:00Z"), std::string::npos);
}

TEST_F(Commands, AStoppedCounterHasNoRateAndSortsLast) {
    ASSERT_EQ(runScript("tick 1800\nplc counters off\ntick 1800\n").status, 0);
    const auto d = json("due");
    EXPECT_EQ(d["time"], "2027-01-01T01:00:00Z");
    ASSERT_EQ(d["items"].size(), 24u);
    for (const auto& x : d["items"]) {
        EXPECT_TRUE(x["rate_per_hour"].is_null() || x["rate_per_hour"] == 0) << x.dump();
        EXPECT_TRUE(x["due_at"].is_null()) << x.dump();
    }
}

TEST_F(Commands, JournalListsFiltersAndVerifies) {
    ASSERT_EQ(runScript("plc counters off\ntouch TasteAnzeige 2\ntouch Tasten 5\nfooter 10\ntick 3\n"
                        "touch TasteAnzeige 3\ntouch SollWert 3\nenter 1234\nfinish\nfooter 10\ntick 3\n")
                  .status,
              0);
    const auto all = json("journal");
    ASSERT_GE(all.size(), 2u);
    std::vector<std::string> keys;
    for (const auto& [k, v] : all[0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"seq", "time", "machine", "level", "kind", "item", "name", "old", "new",
                                              "outcome", "hash"}));
    const auto item5 = json("journal --item 5");
    ASSERT_EQ(item5.size(), 2u);  // written, then taken over by the PLC
    EXPECT_EQ(item5[0]["kind"], "reset");
    EXPECT_EQ(item5[1]["outcome"], "taken_over");
    EXPECT_EQ(json("journal --since 2027-01-01T00:00:01Z").size(), all.size() - 1);

    Result v = tool("journal verify --project " + project.path());
    EXPECT_EQ(v.status, 0) << v.output;
    ASSERT_EQ(test::sqlite3Tool(project.file("log/journal.db"), "UPDATE journal SET new = 4321 WHERE seq = 2"), 0);
    v = tool("journal verify --project " + project.path());
    EXPECT_EQ(v.status, 1);
    EXPECT_NE(v.output.find("row 2"), std::string::npos) << v.output;
    ASSERT_EQ(test::sqlite3Tool(project.file("log/journal.db"), "DELETE FROM journal WHERE seq = 1"), 0);
    v = tool("journal verify --project " + project.path());
    EXPECT_EQ(v.status, 1);
    EXPECT_NE(v.output.find("row 1"), std::string::npos) << v.output;
}

TEST_F(Commands, ExitCodes) {
    const std::string p = " --project " + project.path();
    const struct {
        std::string args;
        int status;
    } cases[] = {
        {"journal" + p, 1},                  // no journal yet
        {"journal verify" + p, 1},
        {"due" + p, 1},
        {"journal --format xml" + p, 2},
        {"due --format" + p, 2},
        {"journal --item 31" + p, 2},
        {"journal --since yesterday" + p, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(tool(c.args).status, c.status) << c.args;
    EXPECT_FALSE(std::filesystem::exists(project.file("log/journal.db"))) << "reading creates nothing";
    EXPECT_EQ(runScript("tick\n", "--clock tomorrow").status, 2);
}

}  // namespace
}  // namespace tavoline
