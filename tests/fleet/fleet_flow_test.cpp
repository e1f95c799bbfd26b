// Machines publishing to a real mosquitto and the fleet service storing what arrives.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "mqtt/mqtt_publisher.h"
#include "mqtt/mqtt_subscriber.h"
#include "fleet_service.h"
#include "fleet_support.h"
#include "sim_machine.h"

namespace tavoline::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::system_clock;

class FleetFlow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Broker::available()) GTEST_SKIP() << "mosquitto is not installed";
        broker = std::make_unique<Broker>();
        fleet::FleetOptions o;
        o.broker = broker->url();
        o.listenPort = 0;
        o.db = dir.file("fleet.db");
        service = std::make_unique<fleet::FleetService>(o);
        service->start();
        ASSERT_TRUE(eventually([&] { return service->brokerConnected(); }));
    }
    mqtt::MqttConfig machine(const std::string& id) const {
        mqtt::MqttConfig c;
        c.url = broker->url();
        c.plant = "p";
        c.machineId = id;
        return c;
    }
    json get(const std::string& path) { return httpGet(service->port(), path).json(); }
    std::vector<std::int64_t> fleetSeqs(const std::string& id) {
        std::vector<std::int64_t> seqs;
        const json rows = get("/api/journal?machine=" + id);
        if (rows.is_array())
            for (const json& r : rows) seqs.push_back(r["seq"].get<std::int64_t>());
        std::sort(seqs.begin(), seqs.end());
        return seqs;
    }
    static std::string missing(const std::vector<std::int64_t>& seqs, std::int64_t n) {
        std::string out = "missing:";
        for (std::int64_t i = 1; i <= n; ++i)
            if (!std::binary_search(seqs.begin(), seqs.end(), i)) out += " " + std::to_string(i);
        return out + "; ";
    }
    static std::vector<std::int64_t> oneTo(std::int64_t n) {
        std::vector<std::int64_t> v;
        for (std::int64_t i = 1; i <= n; ++i) v.push_back(i);
        return v;
    }

    TempDir dir;
    std::unique_ptr<Broker> broker;
    std::unique_ptr<fleet::FleetService> service;
};

TEST_F(FleetFlow, ResetAppearsOnTheJournalTopicAndInTheFleet) {
    Watcher watch(broker->url(), "tavoline/v1/p/m1/#");
    fleet::SimulatedMachine sim({});
    mqtt::MqttPublisher pub(machine("m1"), sim.journal());
    // The retained `online` shows both the publisher and the watcher's subscription are there.
    ASSERT_TRUE(eventually([&] { return watch.saw("/online"); }));
    const Clock::time_point now = Clock::now();
    sim.reset(3, now);
    pub.update(sim.items(now), sim.link(), now);

    ASSERT_TRUE(eventually([&] { return watch.saw("/journal"); }));
    const json row = watch.rows("/journal").at(0);
    EXPECT_EQ(row["seq"], 1);
    EXPECT_EQ(row["kind"], "reset");
    EXPECT_EQ(row["item"], 3);
    for (const char* field : {"time", "machine", "level", "name", "old", "new", "outcome", "hash"})
        EXPECT_TRUE(row.contains(field)) << field;
    const json items = watch.rows("/items").back();
    EXPECT_EQ(items["time"], mqtt::isoTime(now));
    EXPECT_EQ(items["link"]["data"], "current");
    EXPECT_EQ(items["items"].size(), 8u);

    ASSERT_TRUE(eventually([&] { return get("/api/journal?machine=m1&item=3").size() == 1; }));
    const json served = get("/api/journal?machine=m1&item=3")[0];
    EXPECT_EQ(served["kind"], "reset");
    EXPECT_EQ(served["machine"], "m1");
    EXPECT_EQ(served["plant"], "p");
    EXPECT_TRUE(get("/api/journal?machine=m1&item=4").empty());
    EXPECT_TRUE(get("/api/journal?machine=m1&since=2999-01-01T00:00:00Z").empty());
    EXPECT_EQ(httpGet(service->port(), "/api/journal?item=x").status, 400);

    ASSERT_TRUE(eventually([&] { return get("/api/due").size() == 8; }));
    const json due = get("/api/due");
    std::string last;
    for (const json& e : due) {
        for (const char* f : {"plant", "machine", "item", "name", "state", "remaining", "due_at", "online"})
            EXPECT_TRUE(e.contains(f)) << f;
        EXPECT_TRUE(e["remaining"].is_number());
        EXPECT_EQ(e["online"], true);
        ASSERT_TRUE(e["due_at"].is_string());
        EXPECT_LE(last, e["due_at"].get<std::string>());
        last = e["due_at"].get<std::string>();
        if (e["item"] == 3) EXPECT_EQ(e["remaining"], 2000);
    }
    const json machines = get("/api/machines");
    ASSERT_EQ(machines.size(), 1u);
    EXPECT_EQ(machines[0]["online"], true);
    EXPECT_EQ(machines[0]["link"]["state"], "simulated");
    EXPECT_EQ(machines[0]["last_data"], mqtt::isoTime(now));

    EXPECT_TRUE(eventually([&] {
        pub.poll();
        return sim.journal().ackedSeq() == 1;
    }));
    // A clean stop leaves `online` false.
    pub.stop();
    EXPECT_TRUE(eventually([&] { return get("/api/machines")[0]["online"] == false; }));
    // The watching subscriber gets the last `online` on its own connection, possibly later.
    EXPECT_TRUE(eventually([&] {
        const auto rows = watch.rows("/online");
        return !rows.empty() && rows.back() == false;
    }));
}

TEST_F(FleetFlow, BrokerOutageDuringAStreamLosesNoRowAndStoresNoneTwice) {
    mqtt::MemoryJournalFeed journal;
    mqtt::MqttPublisher pub(machine("m1"), journal);
    ASSERT_TRUE(eventually([&] { return pub.connected(); }));
    std::int64_t calls = 0;
    std::chrono::nanoseconds longest{0};
    const auto stream = [&](int rows) {
        for (int i = 0; i < rows; ++i) {
            journal.append({{"time", mqtt::isoTime(Clock::now())}, {"kind", "reset"}, {"item", 1 + i % 8}});
            const auto t0 = std::chrono::steady_clock::now();
            pub.update(json::array({{{"item", 1}, {"remaining", i}}}), {{"state", "ok"}}, Clock::now());
            longest = std::max(longest, std::chrono::steady_clock::now() - t0);
            ++calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    };
    stream(60);
    broker->stop();
    const auto outageLongest = [&] {
        longest = {};
        stream(60);
        return longest;
    }();
    broker->start();
    stream(60);
    ASSERT_TRUE(eventually(
        [&] {
            pub.poll();
            return fleetSeqs("m1").size() >= 180;
        },
        std::chrono::seconds(40)))
        << missing(fleetSeqs("m1"), 180) << "fleet has " << fleetSeqs("m1").size() << " rows, acked " << journal.ackedSeq() << ", connected "
        << pub.connected() << ", fleet connected " << service->brokerConnected();
    EXPECT_EQ(fleetSeqs("m1"), oneTo(180));
    EXPECT_EQ(service->sessionsLost(), 0) << "the broker forgot the fleet's session";
    EXPECT_TRUE(eventually([&] {
        pub.poll();
        return journal.ackedSeq() == 180;
    }));
    std::cout << "[ figure ] longest update() while the broker was down: "
              << std::chrono::duration<double, std::milli>(outageLongest).count() << " ms\n";
}

TEST_F(FleetFlow, FleetAwayWhileItemsKeepChangingStillGetsEveryRow) {
    mqtt::MemoryJournalFeed journal;
    mqtt::MqttPublisher pub(machine("m1"), journal);
    ASSERT_TRUE(eventually([&] { return pub.connected(); }));
    service->stop();
    // Far more item changes than the broker queues for an absent session (1000), rows among them.
    for (int i = 0; i < 1500; ++i) {
        if (i % 100 == 50) journal.append({{"kind", "reset"}, {"item", 1}});
        pub.update(json::array({{{"item", 1}, {"remaining", i}}}), {{"state", "ok"}}, Clock::now());
    }
    ASSERT_TRUE(eventually([&] {
        pub.poll();
        return journal.ackedSeq() == 15;
    }));
    fleet::FleetOptions o;
    o.broker = broker->url();
    o.listenPort = 0;
    o.db = dir.file("fleet.db");
    service = std::make_unique<fleet::FleetService>(o);
    service->start();
    EXPECT_TRUE(eventually([&] { return fleetSeqs("m1").size() == 15; })) << fleetSeqs("m1").size() << " rows";
    EXPECT_EQ(fleetSeqs("m1"), oneTo(15));
    // The latest items come back as the retained copy.
    EXPECT_TRUE(eventually([&] {
        const json due = get("/api/due");
        return due.size() == 1 && due[0]["remaining"] == 1499;
    }));
}

TEST_F(FleetFlow, RowsThatCannotBeStoredYetAreKeptAndStoredLater) {
    service->stop();
    fleet::FleetOptions o;
    o.broker = broker->url();
    o.listenPort = 0;
    o.db = dir.file("fleet.db");
    o.dbBusyMs = 50;
    service = std::make_unique<fleet::FleetService>(o);
    service->start();
    ASSERT_TRUE(eventually([&] { return service->brokerConnected(); }));
    // Another program holds the database, so every write of the fleet fails for a while.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(o.db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    mqtt::MemoryJournalFeed journal;
    mqtt::MqttPublisher pub(machine("m1"), journal);
    for (int i = 0; i < 5; ++i) journal.append({{"kind", "reset"}, {"item", 1}});
    EXPECT_TRUE(eventually([&] {
        pub.poll();
        return journal.ackedSeq() == 5;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several failed attempts
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_TRUE(eventually([&] { return fleetSeqs("m1") == oneTo(5); }));
}

TEST(FleetSession, ABrokerThatForgotTheSessionIsNoticed) {
    if (!Broker::available()) GTEST_SKIP() << "mosquitto is not installed";
    Broker forgetful(freePort(), true, false);
    TempDir dir;
    fleet::FleetOptions o;
    o.broker = forgetful.url();
    o.listenPort = 0;
    o.db = dir.file("fleet.db");
    fleet::FleetService service(o);
    service.start();
    ASSERT_TRUE(eventually([&] { return service.brokerConnected(); }));
    forgetful.stop();
    forgetful.start();
    EXPECT_TRUE(eventually([&] { return service.sessionsLost() == 1; }));
}

TEST(MqttPublisherAlone, StopsWithoutEverReachingItsBroker) {
    mqtt::MqttConfig c;
    c.url = "mqtt://127.0.0.1:" + std::to_string(freePort());
    c.plant = "p";
    c.machineId = "lonely";
    mqtt::MemoryJournalFeed journal;
    journal.append({{"kind", "reset"}});
    const auto t0 = std::chrono::steady_clock::now();
    {
        mqtt::MqttPublisher pub(c, journal);
        for (int i = 0; i < 200; ++i) pub.update(json::array({{{"item", 1}, {"remaining", i}}}), json::object(), Clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // into the reconnect backoff
        pub.stop();
    }
    std::cout << "[ figure ] publisher without a broker, start to stopped: "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() << " ms\n";
    EXPECT_EQ(journal.ackedSeq(), 0);
}

TEST_F(FleetFlow, PublisherStartedBeforeItsBrokerWaitsForNothingAndConnectsLater) {
    Broker late(freePort(), false);
    mqtt::MqttConfig c = machine("m9");
    c.url = late.url();
    mqtt::MemoryJournalFeed journal;
    journal.append({{"kind", "reset"}, {"item", 2}});
    mqtt::MqttPublisher::Options o;
    o.reconnectMax = 1;
    mqtt::MqttPublisher pub(c, journal, o);
    for (int i = 0; i < 200; ++i) pub.update(json::array(), json::object(), Clock::now());
    EXPECT_FALSE(pub.connected());
    late.start();
    EXPECT_TRUE(eventually([&] {
        pub.poll();
        return journal.ackedSeq() == 1;
    }));
}

TEST_F(FleetFlow, FleetSimSpreadOverWorkerProcessesStopsCleanly) {
    Child sim({tavolineCli(), "fleet-sim", "--broker", broker->url(), "--machines", "5", "--per-process", "2",
               "--duration", "2"},
              dir.file("sim.log"));
    EXPECT_TRUE(eventually([&] {
        const json m = get("/api/machines");
        return m.size() == 5 && std::all_of(m.begin(), m.end(), [](const json& e) { return e["online"] == true; });
    }));
    ASSERT_TRUE(eventually([&] { return !sim.running(); }));
    EXPECT_EQ(sim.stop(SIGKILL), 0);
    EXPECT_TRUE(eventually([&] {
        const json m = get("/api/machines");
        return m.size() == 5 && std::all_of(m.begin(), m.end(), [](const json& e) { return e["online"] == false; });
    })) << "a clean stop leaves every machine offline";
    EXPECT_EQ(get("/api/due").size(), 40u);
}

TEST_F(FleetFlow, KilledPublisherResumesAfterItsLastAcknowledgedRow) {
    const std::string state = dir.file("state");
    const std::vector<std::string> args = {tavolineCli(), "fleet-sim", "--broker", broker->url(), "--machines", "1",
                                           "--plant", "p", "--prefix", "k", "--state", state, "--speed", "3600000",
                                           "--period-ms", "20"};
    const auto acked = [&] {
        std::ifstream in(state + "/k1/acked_seq");
        std::int64_t v = 0;
        in >> v;
        return v;
    };
    const auto rowsWritten = [&] {
        std::ifstream in(state + "/k1/journal.jsonl");
        std::int64_t n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    };
    auto first = std::make_unique<Child>(args, dir.file("sim1.log"));
    ASSERT_TRUE(eventually([&] { return acked() >= 10; })) << "no rows acknowledged";
    EXPECT_EQ(first->stop(SIGKILL), 128 + SIGKILL);
    const std::int64_t ackedAtKill = acked();
    const std::int64_t writtenAtKill = rowsWritten();
    // The broker gives the will of the killed publisher.
    EXPECT_TRUE(eventually([&] {
        const json m = get("/api/machines");
        return m.size() == 1 && m[0]["online"] == false;
    }));

    Watcher watch(broker->url(), "tavoline/v1/p/k1/#");
    ASSERT_TRUE(eventually([&] { return watch.saw("/online"); }));
    Child second(args, dir.file("sim2.log"));
    ASSERT_TRUE(eventually([&] {
        const auto rows = watch.rows("/journal");
        return !rows.empty() && rows.back()["seq"].get<std::int64_t>() > writtenAtKill + 5;
    }));
    std::set<std::int64_t> again;
    for (const json& r : watch.rows("/journal")) again.insert(r["seq"].get<std::int64_t>());
    EXPECT_EQ(*again.begin(), ackedAtKill + 1) << "rows after the acknowledged one come again, none before it";

    EXPECT_EQ(second.stop(SIGTERM), 0);
    const std::int64_t ackedAtEnd = acked();
    EXPECT_TRUE(eventually([&] { return get("/api/machines")[0]["online"] == false; }));
    ASSERT_TRUE(eventually([&] { return static_cast<std::int64_t>(fleetSeqs("k1").size()) >= ackedAtEnd; }));
    const std::vector<std::int64_t> seqs = fleetSeqs("k1");
    EXPECT_EQ(std::set<std::int64_t>(seqs.begin(), seqs.end()).size(), seqs.size()) << "a row stored twice";
    EXPECT_EQ(std::vector<std::int64_t>(seqs.begin(), seqs.begin() + ackedAtEnd), oneTo(ackedAtEnd));
}

}  // namespace
}  // namespace tavoline::test
