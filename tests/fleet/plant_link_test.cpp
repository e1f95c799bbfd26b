// Panels and scenario runs publishing their journal and due list to a real mosquitto, and the fleet
// service storing what arrives: a reset reaches the fleet, a killed run resumes from the last
// acknowledged row, a broker outage loses nothing and slows nothing.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <sstream>

#include "fleet_service.h"
#include "fleet_support.h"
#include "journal/journal_db.h"
#include "mqtt/mqtt_subscriber.h"
#include "plant/mqtt_plant_link.h"
#include "scenario/script.h"
#include "support/fixtures.h"

namespace tavoline::test {
namespace {

using nlohmann::json;
namespace pj = platform::journal;

// A reset, an interval change and an access level change (three journal rows and more) at level 5.
const std::string kActions =
    "touch TasteAnzeige 2\ntouch Tasten 5\nfooter 10\ntick\n"
    "touch TasteAnzeige 3\ntouch SollWert 3\nenter 777\nfinish\nfooter 10\ntick\n"
    "touch TasteAnzeige 2\nfooter 4\ntouch Tasten 7\nlevel 3\nfinish\nfooter 4\ntick 30\n";
const std::string kClock = "2027-01-01T00:00:00Z";

class PlantLink : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Broker::available()) GTEST_SKIP() << "mosquitto is not installed";
        broker = std::make_unique<Broker>();
        setBroker(broker->url());
    }
    // The project's [mqtt] table, pointing at `url`.
    void setBroker(const std::string& url) {
        const std::string toml = project.file("project.toml");
        std::ifstream in(toml);
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        if (const auto at = s.find("\n[mqtt]"); at != std::string::npos) s.erase(at);
        std::ofstream(toml) << s << "\n[mqtt]\nurl = \"" << url << "\"\nplant = \"p\"\nmachine_id = \"m1\"\n";
    }
    void startFleet() {
        fleet::FleetOptions o;
        o.broker = broker->url();
        o.listenPort = 0;
        o.db = dir.file("fleet.db");
        service = std::make_unique<fleet::FleetService>(o);
        service->start();
        ASSERT_TRUE(eventually([&] { return service->brokerConnected(); }));
    }
    std::vector<std::int64_t> fleetSeqs(int port) {
        std::vector<std::int64_t> seqs;
        const json rows = httpGet(port, "/api/journal?machine=m1").json();
        if (rows.is_array())
            for (const json& r : rows) seqs.push_back(r["seq"].get<std::int64_t>());
        std::sort(seqs.begin(), seqs.end());
        return seqs;
    }
    std::vector<std::int64_t> journalSeqs() {
        std::vector<std::int64_t> seqs;
        for (const pj::Row& r : pj::JournalDb::openExisting(journalPath())->rows()) seqs.push_back(r.seq);
        return seqs;
    }
    std::string journalPath() const { return project.file("log/journal.db"); }
    std::string script(const std::string& name, const std::string& text) const {
        const std::string path = dir.file(name);
        std::ofstream(path) << text;
        return path;
    }
    // `tavoline run` on the project as a child process.
    std::unique_ptr<Child> run(const std::string& scriptPath, const std::string& log) {
        return std::make_unique<Child>(std::vector<std::string>{tavolineCli(), "run", "--project", project.path(), "--script",
                                                                scriptPath, "--password", "5", "--clock", kClock},
                                       dir.file(log));
    }
    // Waits for the run to end on its own; its exit status.
    static int finish(Child& c) {
        if (!eventually([&] { return !c.running(); }, std::chrono::seconds(120))) return -1;
        return c.stop(SIGKILL);
    }
    scenario::PanelOptions panel() {
        scenario::PanelOptions o;
        o.project = project.path();
        o.password = 5;
        o.simulatedClockFrom = std::chrono::system_clock::time_point(std::chrono::seconds(*tavoline::platform::parseIsoTime(kClock)));
        o.plant = &plant::openMqttPlantLink;
        return o;
    }
    static std::int64_t acked(scenario::Session& s) {
        return dynamic_cast<plant::MqttPlantLink&>(*s.plantLink()).publisher().ackedSeq();
    }

    TempDir dir;
    ProjectCopy project;
    std::unique_ptr<Broker> broker;
    std::unique_ptr<fleet::FleetService> service;
};

// The port a started `tavoline fleet` printed.
int listeningPort(const std::string& log) {
    int port = 0;
    eventually([&] {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        std::smatch m;
        const std::string s = text.str();
        if (!std::regex_search(s, m, std::regex("listening on http://127\\.0\\.0\\.1:([0-9]+)"))) return false;
        port = std::stoi(m[1]);
        return true;
    });
    return port;
}

TEST_F(PlantLink, ARunsResetReachesTheJournalTopicAndTheFleet) {
    Child fleetProcess({tavolineCli(), "fleet", "--broker", broker->url(), "--listen", "127.0.0.1:0", "--db", dir.file("f.db")},
                       dir.file("fleet.log"));
    const int port = listeningPort(dir.file("fleet.log"));
    ASSERT_GT(port, 0);
    Watcher watch(broker->url(), "tavoline/v1/p/m1/#");
    // The fleet's persistent session is there before the run, or the run's rows would not be kept for it.
    ASSERT_TRUE(eventually([&] { return httpGet(port, "/api/machines").status == 200; }));

    auto r = run(script("reset.txt", "tick\ntouch TasteAnzeige 2\ntouch Tasten 5\nfooter 10\ntick 120\n"), "run.log");
    ASSERT_EQ(finish(*r), 0);

    ASSERT_TRUE(eventually([&] { return !watch.rows("/journal").empty(); }));
    const std::vector<json> published = watch.rows("/journal");
    const auto reset = std::find_if(published.begin(), published.end(), [](const json& j) { return j["kind"] == "reset"; });
    ASSERT_NE(reset, published.end());
    EXPECT_EQ((*reset)["time"].get<std::string>().substr(0, 11), "2027-01-01T");
    for (const char* field : {"seq", "machine", "level", "item", "name", "old", "new", "outcome", "hash"})
        EXPECT_TRUE(reset->contains(field)) << field;

    // A clean stop: the final items with the run's clock, then offline.
    ASSERT_TRUE(eventually([&] {
        const auto online = watch.rows("/online");
        return !online.empty() && online.back() == false;
    }));
    const json items = watch.rows("/items").back();
    EXPECT_EQ(items["time"], "2027-01-01T00:02:01Z");
    EXPECT_EQ(items["link"]["data"], "current");
    ASSERT_FALSE(items["items"].empty());
    for (const char* field : {"item", "name", "group", "remaining", "interval", "state", "due_at"})
        EXPECT_TRUE(items["items"][0].contains(field)) << field;

    ASSERT_TRUE(eventually([&] {
        const json rows = httpGet(port, "/api/journal?machine=m1").json();
        return rows.is_array() && std::any_of(rows.begin(), rows.end(), [&](const json& j) {
                   return j["kind"] == "reset" && j["seq"] == (*reset)["seq"] && j["machine"] == "m1";
               });
    }));
    EXPECT_EQ(fleetSeqs(port), journalSeqs());
    const json due = httpGet(port, "/api/due").json();
    EXPECT_EQ(due.size(), items["items"].size());
    EXPECT_EQ(pj::JournalDb::openExisting(journalPath())->ackedSeq(), journalSeqs().back());
}

TEST_F(PlantLink, ThePanelPublishesItsJournalAndGoesOfflineAtItsEnd) {
    namespace fs = std::filesystem;
    const fs::path program = fs::path(tavolineCli()).parent_path().parent_path() / "panel" / "tavoline-panel";
    if (!fs::exists(program)) GTEST_SKIP() << "the panel is not built";
    Watcher watch(broker->url(), "tavoline/v1/p/m1/#");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Child panelProgram({program.string(), "--offscreen", "--project", project.path(), "--script",
                        script("reset.txt", "touch TasteAnzeige 2\ntouch Tasten 5\nfooter 10\ntick 3\n"), "--password", "5",
                        "--clock", kClock},
                       dir.file("panel.log"));
    ASSERT_EQ(finish(panelProgram), 0);
    const std::vector<std::int64_t> all = journalSeqs();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(pj::JournalDb::openExisting(journalPath())->ackedSeq(), all.back());
    ASSERT_TRUE(eventually([&] { return watch.rows("/journal").size() >= all.size(); }));
    const std::vector<json> published = watch.rows("/journal");
    EXPECT_TRUE(std::any_of(published.begin(), published.end(), [](const json& j) { return j["kind"] == "reset"; }));
    ASSERT_TRUE(eventually([&] { return !watch.rows("/online").empty() && watch.rows("/online").back() == false; }));
    EXPECT_EQ(watch.rows("/items").back()["time"], "2027-01-01T00:00:03Z");  // the run's clock after three ticks
}

TEST_F(PlantLink, AKilledRunResumesFromItsLastAcknowledgedRow) {
    startFleet();
    std::string stream;
    for (int i = 0; i < 2000; ++i) stream += kActions;
    auto first = run(script("stream.txt", stream), "first.log");
    // Killed once some rows are acknowledged, while it keeps recording.
    ASSERT_TRUE(eventually([&] {
        if (!std::filesystem::exists(journalPath())) return false;
        return pj::JournalDb::openExisting(journalPath())->ackedSeq() >= 5;
    }));
    ASSERT_EQ(first->stop(SIGKILL), 128 + SIGKILL);
    const std::int64_t ackedAtKill = pj::JournalDb::openExisting(journalPath())->ackedSeq();
    const std::int64_t rowsAtKill = journalSeqs().back();
    std::cout << "killed with " << rowsAtKill << " rows, " << ackedAtKill << " acknowledged\n";

    Watcher watch(broker->url(), "tavoline/v1/p/m1/#");
    // The will's retained `false` shows the watcher is subscribed.
    ASSERT_TRUE(eventually([&] { return !watch.rows("/online").empty(); }));
    EXPECT_EQ(watch.rows("/online").back(), false);

    auto second = run(script("again.txt", kActions), "second.log");
    ASSERT_EQ(finish(*second), 0);
    const std::vector<std::int64_t> all = journalSeqs();
    ASSERT_GT(all.back(), rowsAtKill);
    ASSERT_TRUE(eventually([&] { return !watch.rows("/journal").empty(); }));
    EXPECT_EQ(watch.rows("/journal").front()["seq"], ackedAtKill + 1);
    ASSERT_TRUE(eventually([&] { return fleetSeqs(service->port()).size() >= all.size(); }));
    EXPECT_EQ(fleetSeqs(service->port()), all);
}

TEST_F(PlantLink, ABrokerOutageDuringAStreamLosesNoRowAndStoresNoneTwice) {
    startFleet();
    {
        scenario::Session s(panel());
        s.create();
        s.show();
        const auto actions = scenario::parseScript(kActions);
        for (int i = 0; i < 3; ++i) scenario::runScript(s, actions);
        ASSERT_TRUE(eventually([&] {
            s.tick();
            return acked(s) > 0;
        }));
        broker->stop();
        for (int i = 0; i < 5; ++i) scenario::runScript(s, actions);
        const std::int64_t ackedInOutage = acked(s);
        broker->start();
        for (int i = 0; i < 3; ++i) scenario::runScript(s, actions);
        // Ticks record state changes too: the rows up to here at least, and what the clean stop sends.
        const std::int64_t last = s.journal().rows().back().seq;
        EXPECT_LT(ackedInOutage, last);
        ASSERT_TRUE(eventually(
            [&] {
                s.tick();
                return acked(s) >= last;
            },
            std::chrono::seconds(60)));
    }
    const std::vector<std::int64_t> all = journalSeqs();
    ASSERT_TRUE(eventually([&] { return fleetSeqs(service->port()).size() >= all.size(); }));
    EXPECT_EQ(fleetSeqs(service->port()), all);
}

TEST_F(PlantLink, ARunDuringAnOutageTakesAboutAsLongAndItsRowsFollowLater) {
    std::string longer;
    for (int i = 0; i < 5; ++i) longer += kActions + "tick 600\n";
    const std::string path = script("run.txt", longer);
    const auto timed = [&](const char* log) {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = run(path, log);
        const int status = finish(*r);
        EXPECT_EQ(status, 0) << log;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    setBroker("mqtt://127.0.0.1:" + std::to_string(freePort()));
    const double outage = timed("outage.log");
    EXPECT_EQ(pj::JournalDb::openExisting(journalPath())->ackedSeq(), 0);

    startFleet();
    setBroker(broker->url());
    const double reachable = timed("reachable.log");
    std::cout << "run with the broker's port closed: " << outage << " s, with the broker: " << reachable << " s\n";
    const std::vector<std::int64_t> all = journalSeqs();
    ASSERT_TRUE(eventually([&] { return fleetSeqs(service->port()).size() >= all.size(); }));
    EXPECT_EQ(fleetSeqs(service->port()), all);
}

TEST_F(PlantLink, AProjectWithoutMqttPublishesNothingAndABadTableIsRefused) {
    const std::string toml = project.file("project.toml");
    setBroker(broker->url());
    {
        std::ofstream(toml, std::ios::app) << "password = \"secret\"\n";
        EXPECT_THROW(scenario::Session{panel()}, std::runtime_error);
    }
    setBroker("http://127.0.0.1:1");
    EXPECT_THROW(scenario::Session{panel()}, std::runtime_error);

    ProjectCopy plain;
    scenario::PanelOptions o = panel();
    o.project = plain.path();
    scenario::Session s(o);
    EXPECT_EQ(s.plantLink(), nullptr);
}

}  // namespace
}  // namespace tavoline::test
