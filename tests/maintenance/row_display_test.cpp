// Rows in the four display modes, the display-mode keys and the detail tile's refresh.
#include <gtest/gtest.h>

#include "mglobal/scaling.h"
#include "scenario/script.h"
#include "support/fixtures.h"

namespace tavoline {
namespace {

using namespace platform;  // colours

class RowDisplayTest : public test::SessionTest {
protected:
    void SetUp() override { startStill(); }
    int reportsOf(const std::string& procedure) {
        int n = 0;
        for (const auto& r : session->reports()) n += r.procedure == procedure;
        return n;
    }
};

TEST_F(RowDisplayTest, ModeLayouts) {
    TVL& t = tvl();
    // Row 30 is an unconfigured item of the example; row 5 a configured one.
    ASSERT_TRUE(t.Wartungen(5).InBenutzung);
    ASSERT_FALSE(t.Wartungen(30).InBenutzung);
    t.PasswortStufe = 5;
    t.PresetKopie(1).Pass = 1;
    t.PresetKopie(1).Geladen = true;
    const struct {
        int n, modus, row;
        bool taste, tasteFrei, sollwert, anzeige, label, zoomFrei;
        const char* caption;
    } cases[] = {
        {1, 1, 5, true, true, false, false, false, false, "= 0"},
        {2, 1, 30, true, false, false, false, false, false, "= 0"},
        {3, 2, 30, false, false, true, false, false, false, nullptr},
        {4, 3, 6, true, true, false, false, false, false, ""},
        {5, 3, 7, true, false, false, false, false, false, ""},
        {6, 0, 5, false, false, false, true, true, true, nullptr},
        {7, 0, 30, false, false, false, true, false, true, nullptr},
    };
    for (const auto& c : cases) {
        t.AnzeigeModus = static_cast<std::int16_t>(c.modus);
        t.ModusAngezeigt = -1;
        t.DatenAnzeigen();
        EXPECT_EQ(t.Tasten(c.row).visible(), c.taste) << "case " << c.n;
        if (c.taste) EXPECT_EQ(t.Tasten(c.row).enabled(), c.tasteFrei) << "case " << c.n;
        if (c.caption) EXPECT_EQ(t.Tasten(c.row).caption(), c.caption) << "case " << c.n;
        EXPECT_EQ(t.SollWert(c.row).visible(), c.sollwert) << "case " << c.n;
        EXPECT_EQ(t.Anzeige(c.row).visible(), c.anzeige) << "case " << c.n;
        EXPECT_EQ(t.LabelWartung(c.row).visible(), c.label) << "case " << c.n;
        EXPECT_EQ(t.LabelZoom(2).visible(), c.zoomFrei) << "case " << c.n;
        EXPECT_EQ(t.TasteKlein().enabled(), c.zoomFrei) << "case " << c.n;
        EXPECT_EQ(t.Beschriftung(c.row).visible(), t.Wartungen(c.row).InBenutzung) << "case " << c.n;
    }
    EXPECT_TRUE(t.Tasten(6).picture().source.find("_Info_") != std::string::npos);
    EXPECT_TRUE(t.Tasten(7).picture().empty());
}

TEST_F(RowDisplayTest, SameModeKeyTwiceMovesItsSymbolOnce) {
    TVL& t = tvl();
    const double links1 = t.TasteAnzeigeSym(1).left(), links2 = t.TasteAnzeigeSym(2).left();
    run("touch TasteAnzeige 2\ntouch TasteAnzeige 2");
    EXPECT_EQ(t.TasteAnzeigeSym(2).left(), links2 + MGlobal().TwipsProPixelX);
    EXPECT_EQ(t.TasteAnzeigeSym(1).left(), links1 - MGlobal().TwipsProPixelX);
    EXPECT_EQ(t.TasteAnzeige(2).frameColour1(), kDunkelgrau);
    EXPECT_EQ(t.TasteAnzeige(1).frameColour1(), kWeiss);
}

TEST_F(RowDisplayTest, TileWithARowOutsideTheRowsChangesNothing) {
    TVL& t = tvl();
    run("touch Weiter 3");
    ASSERT_EQ(t.Expansion().Nummer, 3);
    const std::string titel = t.Expansion().Beschriftung(0).text();
    for (const int zeile : {0, 31}) {
        session->reports().clear();
        t.ExpansionZeile = static_cast<std::int16_t>(zeile);
        t.WeiterAnzeige();
        EXPECT_EQ(reportsOf("WeiterAnzeige"), 5) << "row " << zeile << ": every step fails";
        EXPECT_EQ(t.Expansion().Nummer, 3) << "row " << zeile;
        EXPECT_EQ(t.Expansion().Beschriftung(0).text(), titel) << "row " << zeile;
    }
}

}  // namespace
}  // namespace tavoline
