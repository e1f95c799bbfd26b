// Writing confirmed changes to the PLC, and what happens when the PLC refuses a write.
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/pending.h"

namespace tavoline {
namespace {

class WerteSchreibenTest : public test::SessionTest {
protected:
    void SetUp() override { startStill(); }
    std::int32_t element(const char* m, std::size_t e) {
        const platform::Value v = sim().readMember(m);
        return v.isArray() ? v.at(e).toLong() : v.toLong();
    }
    void interval(int item, double value) { test::pendingInterval(tvl(), item, value); }
    void reset(int item) { test::pendingReset(tvl(), item); }
};

TEST_F(WerteSchreibenTest, WorkedExample) {
    sim().setElement("tvl_bits", 8, platform::Value(5.0));  // item 9: bits 0 and 2
    tvl().WerteLesen(true);
    interval(4, 750);
    reset(9);
    tvl().WerteSchreiben();
    EXPECT_EQ(element("tvl_vorgabe", 3), 7500);
    EXPECT_EQ(element("tvl_bits", 8), -32763);
    EXPECT_EQ(element("tvl_aender", 0), 1);
    EXPECT_FALSE(tvl().Wartungen(4).VorgabeGeaendert);
    EXPECT_FALSE(tvl().Wartungen(9).ResetAngefordert);
    EXPECT_EQ(tvl().Wartungen(4).Vorgabe, 750);
    EXPECT_EQ(tvl().Wartungen(4).Intervall, 750);
    EXPECT_FALSE(tvl().WerteGeaendert);
}

TEST_F(WerteSchreibenTest, StoredUnitsAndStatusWords) {
    const struct {
        int n;
        int item;     // items 1..8 group 0, 20..24 group 3
        double entered;
        std::int32_t stored;
    } intervals[] = {{1, 2, 1234, 12340}, {2, 21, 1234, 1234}, {3, 3, 0, 0}};
    for (const auto& c : intervals) {
        interval(c.item, c.entered);
        tvl().WerteSchreiben();
        EXPECT_EQ(element("tvl_vorgabe", static_cast<std::size_t>(c.item - 1)), c.stored) << "case " << c.n;
    }
    const struct {
        int n;
        double word;
        std::int32_t written;
    } resets[] = {{1, 0, -32768}, {2, -32768 + 2, -32768 + 2}, {3, 0x7FFF, -1}};
    for (const auto& c : resets) {
        sim().setElement("tvl_bits", 29, platform::Value(c.word));
        reset(30);
        tvl().WerteSchreiben();
        EXPECT_EQ(element("tvl_bits", 29), c.written) << "case " << c.n;
    }
}

TEST_F(WerteSchreibenTest, NothingPendingStillWritesBackAndRaisesTheFlag) {
    const auto before = sim().readMember("tvl_vorgabe");
    tvl().WerteSchreiben();
    EXPECT_EQ(sim().readMember("tvl_vorgabe"), before);
    EXPECT_EQ(element("tvl_aender", 0), 1);
}

TEST_F(WerteSchreibenTest, FailedWriteLosesNothingAndLaterOkWrites) {
    interval(5, 1800);
    reset(7);
    tvl().BestaetigungOffen = true;
    sim().failWrites["tvl_vorgabe"] = true;
    sim().failWrites["tvl_bits"] = true;
    const std::int32_t alteVorgabe = element("tvl_vorgabe", 4);
    tvl().WerteSchreiben();

    EXPECT_EQ(session->host().messages().back(), "Values could not be written to the PLC !");
    EXPECT_EQ(element("tvl_aender", 0), 0) << "nothing reached the PLC, so no change flag";
    EXPECT_EQ(element("tvl_vorgabe", 4), alteVorgabe);
    EXPECT_TRUE(tvl().Wartungen(5).VorgabeGeaendert);
    EXPECT_TRUE(tvl().Wartungen(7).ResetAngefordert);
    EXPECT_EQ(tvl().Wartungen(5).Intervall, 2000) << "the interval in effect is still the PLC's";
    EXPECT_TRUE(tvl().WerteGeaendert);
    EXPECT_TRUE(tvl().BestaetigungOffen);

    sim().failWrites.clear();
    tvl().WerteSchreiben();
    EXPECT_EQ(element("tvl_vorgabe", 4), 18000);
    EXPECT_LT(element("tvl_bits", 6), 0) << "bit 15 set";
    EXPECT_EQ(element("tvl_aender", 0), 1);
    EXPECT_FALSE(tvl().WerteGeaendert);
}

TEST_F(WerteSchreibenTest, OneMemberFailingKeepsTheWholeOkPendingWithoutChangeFlag) {
    interval(5, 1800);
    tvl().SollWert(5).setForeColor(platform::kDunkelgruen);
    reset(7);
    tvl().Tasten(7).setForeColor(platform::kDunkelgruen);
    sim().failWrites["tvl_bits"] = true;
    tvl().WerteSchreiben();
    EXPECT_EQ(element("tvl_vorgabe", 4), 18000) << "the interval reached the PLC";
    EXPECT_EQ(element("tvl_aender", 0), 0) << "no change flag while a request of the OK is missing";
    EXPECT_TRUE(tvl().Wartungen(5).VorgabeGeaendert) << "pending until committed";
    EXPECT_TRUE(tvl().Wartungen(7).ResetAngefordert);
    EXPECT_TRUE(tvl().WerteGeaendert);
    EXPECT_EQ(tvl().Tasten(7).foreColor(), platform::kDunkelgruen) << "the reset is still marked";
    EXPECT_EQ(tvl().SollWert(5).foreColor(), platform::kDunkelgruen) << "so is the uncommitted interval";

    sim().failWrites.clear();
    tvl().WerteSchreiben();
    EXPECT_LT(element("tvl_bits", 6), 0);
    EXPECT_EQ(element("tvl_aender", 0), 1);
    EXPECT_FALSE(tvl().Wartungen(5).VorgabeGeaendert);
    EXPECT_FALSE(tvl().WerteGeaendert);
}

TEST_F(WerteSchreibenTest, SimulatedPlcTakesTheResetOver) {
    reset(2);
    tvl().WerteSchreiben();
    EXPECT_LT(element("tvl_bits", 1), 0);
    session->tick();
    EXPECT_EQ(element("tvl_bits", 1), 1) << "bit 15 cleared by the PLC";
    EXPECT_EQ(element("tvl_aender", 0), 0);
    session->tick();
    EXPECT_EQ(tvl().Wartungen(2).Rest, static_cast<double>(tvl().Wartungen(2).Intervall.value()))
        << "the item's remaining value is back at its full interval";
}

}  // namespace
}  // namespace tavoline
