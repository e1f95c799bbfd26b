// Zoom keys, display-mode keys and the detail tile opened by the "..." keys.
#include <gtest/gtest.h>

#include "scenario/script.h"
#include "support/fixtures.h"

namespace tavoline {
namespace {

using namespace platform;  // colours

class KeysTest : public test::SessionTest {
protected:
    void SetUp() override { startStill(); }
};

TEST_F(KeysTest, ZoomOutFrom500HalvesEveryUnclippedBar) {
    TVL& t = tvl();
    ASSERT_EQ(t.AnzeigeModus, 0);
    std::vector<double> at500;
    for (int r = 1; r <= 30; ++r) at500.push_back(t.Anzeige(r).value());
    run("touch TasteKlein");
    EXPECT_EQ(t.ZoomWert, 1000);
    int halved = 0;
    for (int r = 1; r <= 30; ++r) {
        if (t.Anzeige(r).rangeEnd() != 100 || at500[r - 1] >= 100) continue;
        EXPECT_DOUBLE_EQ(t.Anzeige(r).value(), at500[r - 1] / 2) << "row " << r;
        ++halved;
    }
    EXPECT_GT(halved, 0) << "the example has unclipped bars";
    EXPECT_EQ(t.LabelZoom(2).caption(), "1000");
    EXPECT_EQ(t.LabelZoom(4).caption(), "1000");
}

TEST_F(KeysTest, ZoomStepsAndTheirEnds) {
    TVL& t = tvl();
    const struct {
        int n;
        bool aus;  // zoom out (TasteKlein) or in
        std::int32_t zoom;
        bool gross, klein;  // enabled states afterwards
    } cases[] = {
        {1, false, 500, false, true},    // zoom-in at 500 leaves it
        {2, true, 1000, true, true},     {3, true, 2000, true, true},    {4, true, 5000, true, true},
        {5, true, 10000, true, true},    {6, true, 20000, true, true},   {7, true, 50000, true, true},
        {8, true, 100000, true, false},  {9, true, 100000, true, false},  // zoom-out at 100000 leaves it
        {10, false, 50000, true, true},
    };
    for (const auto& c : cases) {
        // A changed remaining value shows that the rows were redrawn.
        t.Wartungen(1).Rest = 1000 + c.n;
        if (c.aus) t.TasteKlein_Click();
        else t.TasteGross_Click();
        EXPECT_EQ(t.ZoomWert, c.zoom) << "case " << c.n;
        EXPECT_EQ(t.TasteGross().enabled(), c.gross) << "case " << c.n;
        EXPECT_EQ(t.TasteKlein().enabled(), c.klein) << "case " << c.n;
        EXPECT_EQ(t.LabelWartung(1).caption(), std::to_string(1000 + c.n)) << "case " << c.n << ": redrawn";
        EXPECT_EQ(t.LabelZoom(2).caption(), std::to_string(c.zoom)) << "case " << c.n;
    }
    t.ZoomWert = 750;  // not a step: both keys leave it
    t.TasteKlein_Click();
    t.TasteGross_Click();
    EXPECT_EQ(t.ZoomWert, 750);
}

TEST_F(KeysTest, ZoomKeysAreDisabledOutsideModeZero) {
    TVL& t = tvl();
    run("touch TasteKlein");
    for (int mode : {2, 3, 4}) {
        run("touch TasteAnzeige " + std::to_string(mode));
        EXPECT_EQ(t.AnzeigeModus, mode - 1);
        EXPECT_EQ(session->variables().read("Ch-1.intern_tvl<.tvl_anzmodus>").toInteger(), mode - 1);
        EXPECT_FALSE(t.TasteGross().enabled()) << "mode " << mode - 1;
        EXPECT_FALSE(t.TasteKlein().enabled()) << "mode " << mode - 1;
        t.TasteKlein_Click();  // the zoom itself still steps
    }
    EXPECT_FALSE(t.TasteKlein().enabled());
    run("touch TasteAnzeige 1");
    EXPECT_EQ(t.ZoomWert, 10000);
    EXPECT_TRUE(t.TasteGross().enabled());
    EXPECT_TRUE(t.TasteKlein().enabled());
}

TEST_F(KeysTest, SymbolInsideAModeKeyActsLikeTheKey) {
    TVL& t = tvl();
    t.TasteAnzeigeSym_Click(3);
    EXPECT_EQ(t.AnzeigeModus, 2);
    EXPECT_TRUE(t.SollWert(1).visible());
}

TEST_F(KeysTest, TileIsPlacedOverTheOtherColumn) {
    TVL& t = tvl();
    Widget& kachel = t.TVL_ExpansionWidget();
    const struct {
        int n, row;
    } cases[] = {{1, 16}, {2, 15}, {3, 1}, {4, 24}};
    for (const auto& c : cases) {
        run("touch Weiter " + std::to_string(c.row));
        ASSERT_TRUE(t.ExpansionOffen) << "case " << c.n;
        EXPECT_EQ(t.ExpansionZeile, c.row) << "case " << c.n;
        EXPECT_TRUE(kachel.visible() && t.Expansion().Anzeigen) << "case " << c.n;
        const Widget& w = t.Weiter(c.row);
        EXPECT_FLOAT_EQ(kachel.top() + kachel.height(), t.HauptBox().top() + w.top() + w.height()) << "case " << c.n;
        if (c.row > 15)
            EXPECT_FLOAT_EQ(kachel.left() + kachel.width(), t.Beschriftung(c.row).left()) << "case " << c.n;
        else
            EXPECT_FLOAT_EQ(kachel.left(), w.left() + w.width()) << "case " << c.n;
        EXPECT_EQ(w.backColor(), kGruen) << "case " << c.n;
        EXPECT_EQ(t.Expansion().Nummer, c.row) << "case " << c.n;
        EXPECT_EQ(t.Expansion().NaechsteWartung, static_cast<std::int32_t>(t.Wartungen(c.row).Rest)) << "case " << c.n;
    }
    // Switching un-marks the previous rows; only the last stays green.
    for (int r : {16, 15, 1}) EXPECT_EQ(t.Weiter(r).backColor(), kGrau) << "row " << r;
}

TEST_F(KeysTest, TileClosesByItsKeyByATouchAndByAModeKey) {
    TVL& t = tvl();
    Widget& kachel = t.TVL_ExpansionWidget();
    const struct {
        int n, row;
        const char* closing;
        std::int16_t mode;
    } cases[] = {{1, 16, "touch Weiter 16", 0}, {2, 16, "touch TVL_Expansion", 0}, {3, 1, "touch TasteAnzeige 2", 1}};
    for (const auto& c : cases) {
        run("touch TasteAnzeige 1\ntouch Weiter " + std::to_string(c.row));
        ASSERT_TRUE(t.ExpansionOffen) << "case " << c.n;
        run(c.closing);
        EXPECT_FALSE(t.ExpansionOffen) << "case " << c.n;
        EXPECT_EQ(t.ExpansionZeile, 0) << "case " << c.n;
        EXPECT_FALSE(kachel.visible()) << "case " << c.n;
        EXPECT_FALSE(t.Expansion().Anzeigen) << "case " << c.n;
        EXPECT_EQ(t.Weiter(c.row).backColor(), kGrau) << "case " << c.n;
        EXPECT_EQ(t.AnzeigeModus, c.mode) << "case " << c.n;
    }
}

TEST_F(KeysTest, OpenTileFollowsTheRefreshAtTheSameRedraw) {
    TVL& t = tvl();
    run("touch Weiter 16");
    const std::int32_t vorher = t.Expansion().NaechsteWartung;
    // Item 16's reference value moves on; the next tick's redraw refreshes the tile.
    const std::int32_t ist = sim().readMember("tvl_istwert").at(15).toLong();
    run("plc tvl_istwert 15 " + std::to_string(ist + 500) + "\ntick");
    EXPECT_NE(t.Expansion().NaechsteWartung, vorher);
    EXPECT_EQ(t.Expansion().NaechsteWartung, static_cast<std::int32_t>(t.Wartungen(16).Rest));
    EXPECT_EQ(t.LabelWartung(16).caption(), std::to_string(t.Expansion().NaechsteWartung.value()));
    EXPECT_DOUBLE_EQ(t.Expansion().SollWert(3).value(), t.Expansion().NaechsteWartung);
}

TEST_F(KeysTest, DialogOpenBlocksTheTileAndTheModeKeys) {
    TVL& t = tvl();
    run("touch TasteAnzeige 3\ntouch SollWert 3");
    ASSERT_TRUE(t.Eingabemaske().active);
    t.Weiter_Click(4);
    EXPECT_FALSE(t.ExpansionOffen);
    t.TasteAnzeige_Click(1);
    EXPECT_EQ(t.AnzeigeModus, 2);
}

}  // namespace
}  // namespace tavoline
