// Simulated machines that are whole panels: their journal rows are the panel's own, and a fleet of
// them reaches the fleet service.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "fleet_service.h"
#include "fleet_sim.h"
#include "fleet_support.h"
#include "panel_machine.h"
#include "support/fixtures.h"

namespace tavoline::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::system_clock;

TEST(PanelMachine, RecordsTheOperatorsResetsInItsOwnJournal) {
    TempDir dir;
    fleet::PanelMachine::Settings s;
    s.project = sourceDir() + "/example/project";
    s.folder = dir.path() / "m7";
    s.number = 7;
    s.speed = 3600 * 100;
    s.resetChance = 1;
    fleet::PanelMachine m(s);
    Clock::time_point t = Clock::now();
    std::vector<json> rows;
    for (int i = 0; i < 200; ++i) {
        t += std::chrono::seconds(30);
        m.advance(t);
        rows = m.journal().rowsAfter(0, 1000);
        if (std::any_of(rows.begin(), rows.end(), [](const json& r) { return r["kind"] == "reset"; })) break;
    }
    const auto reset = std::find_if(rows.begin(), rows.end(), [](const json& r) { return r["kind"] == "reset"; });
    ASSERT_NE(reset, rows.end());
    EXPECT_EQ((*reset)["machine"], 7);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "m7" / "log" / "journal.db"));
    EXPECT_TRUE(m.session().journal().verify().intact);

    const json items = m.items(t);
    ASSERT_FALSE(items.empty());
    for (const char* f : {"item", "name", "group", "remaining", "interval", "state", "due_at"})
        EXPECT_TRUE(items[0].contains(f)) << f;
    EXPECT_EQ(m.link()["data"], "current");
}

TEST(PanelMachine, AFleetOfPanelsReachesTheFleetService) {
    if (!Broker::available()) GTEST_SKIP() << "mosquitto is not installed";
    TempDir dir;
    Broker broker;
    fleet::FleetOptions fo;
    fo.broker = broker.url();
    fo.listenPort = 0;
    fo.db = dir.file("fleet.db");
    fleet::FleetService service(fo);
    service.start();
    ASSERT_TRUE(eventually([&] { return service.brokerConnected(); }));

    fleet::FleetSimOptions o;
    o.broker = broker.url();
    o.machines = 3;
    o.project = sourceDir() + "/example/project";
    o.period = std::chrono::milliseconds(100);
    std::atomic<bool> stop{false};
    std::set<std::string> machines;
    {
        fleet::FleetSim sim(o);
        std::thread runner([&] { sim.run(stop); });
        eventually([&] {
            const json due = httpGet(service.port(), "/api/due").json();
            machines.clear();
            if (due.is_array())
                for (const json& e : due) machines.insert(e["machine"].get<std::string>());
            return machines.size() == 3;
        });
        // The panels' own rows (their items' states) arrive with the machine ids.
        eventually([&] { return !httpGet(service.port(), "/api/journal?machine=m2").json().empty(); });
        stop = true;
        runner.join();
    }
    EXPECT_EQ(machines, (std::set<std::string>{"m1", "m2", "m3"}));
    const json rows = httpGet(service.port(), "/api/journal?machine=m2").json();
    ASSERT_TRUE(rows.is_array() && !rows.empty());
    EXPECT_EQ(rows[0]["machine"], "m2");
    EXPECT_EQ(rows[0]["machine_number"], 2);
}

}  // namespace
}  // namespace tavoline::test
