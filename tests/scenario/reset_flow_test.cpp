// Whole flows on the simulated PLC, from a touch to the PLC's takeover.
#include <gtest/gtest.h>

#include "scenario/script.h"
#include "support/fixtures.h"

namespace tavoline {
namespace {

class Flow : public test::SessionTest {
protected:
    std::int32_t element(const char* m, std::size_t e) { return session->plc().readMember(m).at(e).toLong(); }
};

TEST_F(Flow, ResetRequestIsTakenOverAndTheItemStartsAFullInterval) {
    start();
    run("plc counters off\ntouch TasteAnzeige 2\ntouch Tasten 5\n");
    TVL& t = session->tvl();
    EXPECT_TRUE(t.Wartungen(5).ResetAngefordert);
    EXPECT_EQ(t.Tasten(5).foreColor(), platform::kDunkelgruen);
    const double before = t.Wartungen(5).Rest;

    run("footer 10\n");
    EXPECT_LT(element("tvl_bits", 4), 0) << "bit 15 carries the request";
    EXPECT_EQ(session->plc().readMember("tvl_aender").toLong(), 1);
    EXPECT_EQ(t.Wartungen(5).Rest, before) << "the screen follows at the next read";

    run("tick\n");
    EXPECT_EQ(element("tvl_bits", 4), 1) << "taken over: bit 15 cleared, group bits kept";
    EXPECT_EQ(session->plc().readMember("tvl_aender").toLong(), 0);
    run("tick 2\n");
    EXPECT_EQ(t.Wartungen(5).Rest, static_cast<double>(t.Wartungen(5).Intervall.value()));
    EXPECT_EQ(t.LabelWartung(5).caption(), std::to_string(t.Wartungen(5).Intervall.value()));
    EXPECT_EQ(t.Tasten(5).foreColor(), platform::kSchwarz);
}

TEST_F(Flow, WriteFaultKeepsTheConfirmationUntilALaterOk) {
    start();
    run("plc counters off\ntouch TasteAnzeige 2\ntouch Tasten 3\n");
    auto& plc = dynamic_cast<platform::SimulatedPlc&>(session->plc());
    plc.failWrites["tvl_bits"] = true;
    run("footer 10\ntick 2\n");
    TVL& t = session->tvl();
    EXPECT_EQ(session->host().messages().back(), "Values could not be written to the PLC !");
    EXPECT_TRUE(t.Wartungen(3).ResetAngefordert) << "nothing lost over the ticks";
    EXPECT_TRUE(t.BestaetigungOffen);
    EXPECT_EQ(t.Fußzeile().key(10).picture, "Standard\\OK.wmf");
    EXPECT_TRUE(t.Fußzeile().key(10).enabled);

    plc.failWrites.clear();
    run("footer 10\n");
    EXPECT_LT(element("tvl_bits", 2), 0);
    EXPECT_FALSE(t.BestaetigungOffen);
    EXPECT_NE(t.Fußzeile().key(10).picture, "Standard\\OK.wmf");
}

}  // namespace
}  // namespace tavoline
