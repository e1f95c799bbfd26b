// Reading the PLC block: groups, factors, stored units, remaining values, pending changes.
#include <gtest/gtest.h>

#include "maintenance/stored_units.h"
#include "embedded/memory_plc.h"
#include "support/fixtures.h"

namespace tavoline {
namespace {

class WerteLesenTest : public test::SessionTest {
protected:
    void SetUp() override { startStill(); }
    void plc(const char* member, std::size_t e, double v) { sim().setElement(member, e, platform::Value(v)); }
};

TEST_F(WerteLesenTest, WorkedExampleGivesRemainingValue313) {
    // Item 1: status word 1, vorgabe 5000, istwert 8000, letzter 2500; counter element 1 = 9876.
    const WartungsSatz& w = tvl().Wartungen(1);
    EXPECT_EQ(tvl().Kopf(2), 987);
    EXPECT_EQ(w.Gruppe, 0);
    EXPECT_EQ(w.Zaehler, 987);
    EXPECT_EQ(w.Faktor, 1.0);
    EXPECT_EQ(w.Vorgabe, 500);
    EXPECT_EQ(w.Intervall, 500);
    EXPECT_EQ(w.Istwert, 800);
    EXPECT_EQ(w.Letzter, 250);
    EXPECT_EQ(w.Rest, 313.0);
    EXPECT_EQ(tvl().SollWert(1).value(), 500.0);
    EXPECT_EQ(tvl().KopfWert(2).text(), "987");
}

TEST(StoredUnits, GroupFromStatusWord) {
    const struct {
        int n;
        std::int32_t word;
        int gruppe;
    } cases[] = {
        {1, 0, 0},      {2, 1, 0},     {3, 2, 1},      {4, 6, 1},       {5, 4, 2},
        {6, 8, 3},      {7, 16, 0},    {8, 0x7FF0, 0}, {9, -32768 + 8, 3}, {10, -32768 + 5, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(gruppeAusStatus(c.word), c.gruppe) << "case " << c.n;
}

TEST(StoredUnits, ConversionRoundsDownByGroup) {
    const struct {
        int n;
        double stored;
        int gruppe;
        std::int32_t ganz;
    } cases[] = {
        {1, 1234, 3, 1234}, {2, 1234, 0, 123}, {3, -15, 0, -2}, {4, -15, 3, -15},
        {5, 1239, 2, 123},  {6, 0, 1, 0},      {7, 12.7, 3, 12}, {8, -1, 1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ausGespeichert(platform::Value(c.stored), Integer(static_cast<std::int16_t>(c.gruppe))).value(), c.ganz)
            << "case " << c.n;
}

TEST_F(WerteLesenTest, StatusWordsFactorsAndHeaderSlots) {
    plc("tvl_bits", 0, 6);       // bits 1 and 2: group 1
    plc("tvl_bits", 1, -32760);  // bit 15 and bit 3: group 3
    plc("tvl_faktor", 0, 0);     // factor 0 counts as 1
    plc("tvl_faktor", 1, 1500);
    plc("tvl_kopf", 4, 12345);   // slot 5 unscaled
    plc("tvl_kopf", 5, -15);     // slot 6 in tenths, rounded down
    tvl().WerteLesen(true);
    EXPECT_EQ(tvl().Wartungen(1).Gruppe, 1);
    EXPECT_EQ(tvl().Wartungen(2).Gruppe, 3);
    EXPECT_EQ(tvl().Faktoren(3), 1.0);
    EXPECT_EQ(tvl().Faktoren(4), 1.5);
    EXPECT_EQ(tvl().Wartungen(1).Faktor, 1.0);
    EXPECT_EQ(tvl().Wartungen(2).Zaehler, 12345);
    EXPECT_EQ(tvl().KopfWert(5).text(), "12345");
    EXPECT_EQ(tvl().KopfWert(6).text(), "-2");
    for (int k : {1, 2, 6, 7, 8, 9, 10}) EXPECT_EQ(tvl().Faktoren(k), 1.0) << "slot " << k;
}

TEST_F(WerteLesenTest, OverdueItemAndRestOverflow) {
    // Istwert 1000, Intervall 500, Zaehler 1600 (group 3): Rest -100.
    plc("tvl_bits", 19, 8);
    plc("tvl_kopf", 4, 1600);
    plc("tvl_vorgabe", 19, 500);
    plc("tvl_istwert", 19, 1000);
    tvl().WerteLesen(true);
    EXPECT_EQ(tvl().Wartungen(20).Rest, -100.0);
    EXPECT_EQ(tvl().LabelWartung(20).caption(), "-100");

    const std::size_t before = session->reports().size();
    plc("tvl_istwert", 19, 2147483000.0);
    plc("tvl_vorgabe", 19, 2000);
    tvl().WerteLesen(true);
    EXPECT_EQ(tvl().Wartungen(20).Rest, -100.0) << "an overflow leaves Rest unchanged";
    ASSERT_EQ(session->reports().size(), before + 1);
    EXPECT_EQ(session->reports().back().number, 6.0);
    EXPECT_EQ(session->reports().back().procedure, "WerteLesen");
}

TEST_F(WerteLesenTest, RefreshKeepsPendingChangesFullReadDiscardsThem) {
    WartungsSatz& w = tvl().Wartungen(3);
    w.VorgabeGeaendert = true;
    w.ResetAngefordert = true;
    w.ResetMarkiert = true;
    tvl().SollWert(3).setValue(777);
    plc("tvl_vorgabe", 2, 4440);
    tvl().WerteLesen(true);
    EXPECT_EQ(w.Vorgabe, 1000) << "a pending interval keeps the value in effect";
    EXPECT_EQ(tvl().SollWert(3).value(), 777.0);
    EXPECT_TRUE(w.ResetMarkiert);

    tvl().WerteLesen(false);
    EXPECT_FALSE(w.VorgabeGeaendert);
    EXPECT_FALSE(w.ResetAngefordert);
    EXPECT_FALSE(w.ResetMarkiert);
    EXPECT_EQ(w.Vorgabe, 444);
    EXPECT_EQ(tvl().SollWert(3).value(), 444.0);
}

TEST_F(WerteLesenTest, FailedReadKeepsWhatItWouldHaveReplaced) {
    const std::size_t before = session->reports().size();
    const WartungsSatz alt = tvl().Wartungen(2);
    sim().failReads["tvl_istwert"] = true;
    plc("tvl_vorgabe", 1, 9990);
    tvl().WerteLesen(true);
    EXPECT_EQ(session->reports().size(), before + 1) << "one report for the failed read";
    EXPECT_EQ(tvl().Wartungen(2).Istwert, alt.Istwert);
    EXPECT_EQ(tvl().Wartungen(2).Vorgabe, 999) << "the other reads still apply";
    EXPECT_EQ(tvl().Wartungen(2).Rest, static_cast<double>(alt.Istwert + 999 - alt.Zaehler));
}

TEST_F(WerteLesenTest, UnchangedTickWritesNoWidgetProperty) {
    session->tick();
    tvl().model().takeWrites();
    session->tick();
    session->tick();
    EXPECT_EQ(tvl().model().takeWrites(), 0u);
    EXPECT_EQ(tvl().AnzeigeModus, 0);
}

TEST_F(WerteLesenTest, ChangedCounterRedrawsOnlyThatGroup) {
    tvl().model().takeWrites();
    tvl().model().takeDirty();
    plc("tvl_kopf", 2, 45100);  // group 1 advances by 10 units
    session->tick();
    std::set<std::string> dirty;
    for (auto* w : tvl().model().takeDirty()) dirty.insert(w->name() + std::to_string(w->index().value_or(0)));
    EXPECT_TRUE(dirty.count("KopfWert3"));
    EXPECT_TRUE(dirty.count("LabelWartung9"));
    EXPECT_FALSE(dirty.count("LabelWartung1")) << "group 0 did not change";
}

}  // namespace
}  // namespace tavoline
