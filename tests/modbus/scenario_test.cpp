// A panel session on channel "Ch1" over Modbus TCP against `tavoline plcsim`: a confirmed reset and
// interval change reach the server and are taken over; when the server goes away the screen keeps
// its values, the header says the link is lost, the failure is reported, the confirmed change stays
// pending, and after the server is back the same change is written.
#include <gtest/gtest.h>

#include "mglobal/error_reporting.h"
#include "modbus/modbus_support.h"
#include "support/pending.h"
#include "modbus/modbus_factory.h"

namespace tavoline::test {
namespace {

class ModbusSession : public ::testing::Test {
protected:
    void SetUp() override {
        FehlerSchliessen();
        scenario::PanelOptions o;
        o.project = project.path();
        o.plc = "modbus://127.0.0.1:" + std::to_string(sim->port());
        o.modbus = &platform::modbus::openModbusChannel;
        session = std::make_unique<scenario::Session>(o);
        session->create();
        session->show();
        session->tick();
    }
    void TearDown() override { session.reset(); }
    TVL& tvl() { return session->tvl(); }
    void interval(int item, double value) { pendingInterval(tvl(), item, value); }
    void reset(int item) { pendingReset(tvl(), item); }
    bool reported(const std::string& part) {
        for (const auto& r : session->reports())
            if (r.description.find(part) != std::string::npos) return true;
        return false;
    }
    const std::string& linkState() { return tvl().Header().linkState; }

    FastProject project;
    std::unique_ptr<Plcsim> sim = std::make_unique<Plcsim>(project.path());
    std::unique_ptr<scenario::Session> session;
};

TEST_F(ModbusSession, AConfirmedResetAndIntervalChangeReachThePlcAndAreTakenOver) {
    EXPECT_EQ(linkState(), "connected");
    EXPECT_TRUE(session->reports().empty()) << session->reports().front().description;
    Client plc(sim->port());
    const std::int32_t counterGroup1 = plc.int32(4);  // item 9 is in group 1
    const std::int32_t oldIstwert = plc.int32(116 + 2 * 8);
    interval(4, 750);  // group 0: stored in tenths
    reset(9);
    tvl().WerteSchreiben();
    session->tick();

    EXPECT_EQ(plc.int32(56 + 2 * 3), 7500);
    EXPECT_EQ(plc.int16(236), 0);                       // the change flag taken over
    EXPECT_EQ(plc.int16(26 + 8), 2);                    // bit 15 cleared again
    EXPECT_EQ(plc.int32(116 + 2 * 8), counterGroup1);   // new reference value
    EXPECT_EQ(plc.int32(176 + 2 * 8), oldIstwert);
    EXPECT_FALSE(tvl().Wartungen(4).VorgabeGeaendert);
    EXPECT_FALSE(tvl().Wartungen(9).ResetAngefordert);
    EXPECT_FALSE(tvl().WerteGeaendert);
    EXPECT_EQ(tvl().Wartungen(4).Vorgabe, 750);
    EXPECT_TRUE(session->reports().empty());
}

TEST_F(ModbusSession, TheServerStopsAndComesBackWhileTheScreenRuns) {
    const int port = sim->port();
    const double shown = tvl().SollWert(4).value();
    const std::string header = tvl().KopfWert(1).text();
    ASSERT_EQ(sim->stop(), 0);

    ASSERT_TRUE(eventually([&] { return linkState().rfind("lost since ", 0) == 0; }, [&] { session->tick(); }))
        << linkState();
    session->tick();
    EXPECT_TRUE(reported("PLC link lost since "));
    EXPECT_EQ(tvl().SollWert(4).value(), shown);  // the screen keeps its last values
    EXPECT_EQ(tvl().KopfWert(1).text(), header);

    // A confirmed change while the link is down stays pending.
    interval(4, 750);
    tvl().WerteSchreiben();
    EXPECT_TRUE(tvl().Wartungen(4).VorgabeGeaendert);
    EXPECT_TRUE(tvl().WerteGeaendert);
    session->tick();
    EXPECT_TRUE(tvl().Wartungen(4).VorgabeGeaendert);

    sim = std::make_unique<Plcsim>(project.path(), port);
    ASSERT_TRUE(eventually([&] { return linkState() == "connected"; }, [&] { session->tick(); })) << linkState();
    tvl().WerteSchreiben();
    session->tick();
    Client plc(port);
    EXPECT_EQ(plc.int32(56 + 2 * 3), 7500);
    EXPECT_EQ(plc.int16(236), 0);
    EXPECT_FALSE(tvl().Wartungen(4).VorgabeGeaendert);
    EXPECT_FALSE(tvl().WerteGeaendert);
}

}  // namespace
}  // namespace tavoline::test
