// The screen's layout for 800, 1024 and 1280 pixels, and right-to-left labels.
#include <gtest/gtest.h>

#include "mglobal/scaling.h"
#include "support/fixtures.h"

namespace tavoline {
namespace {

class LayoutTest : public test::SessionTest {
protected:
    TVL& at(int resolution, const char* language = "en") {
        scenario::PanelOptions o;
        o.resolution = resolution;
        o.language = language;
        start(o);
        return session->tvl();
    }
};

TEST_F(LayoutTest, ThreeResolutions) {
    const struct {
        int n, resolution;
        double width, height;            // the control
        double kopfLeft, kopfTop, kopfWidth, kopfHeight;
        const char* kopfFontClass;       // a 15.75 pt label
        double valueFont, keyFont, zoomFont, titleFont;
        double pitch;
    } cases[] = {
        {1, 1280, 19200, 15360, 60, 60, 7140, 420, "16LSU", 16, 12, 12, 26, 480},
        {2, 1024, 15360, 11520, 45, 45, 5700, 315, "11LSU", 11, 9, 9, 19, 360},
        {3, 800, 12000, 9000, 30, 30, 4455, 240, "9LSU", 9, 8, 7, 15, 285},
    };
    for (const auto& c : cases) {
        TVL& t = at(c.resolution);
        SCOPED_TRACE("case " + std::to_string(c.n));
        EXPECT_EQ(t.Control().width(), c.width);
        EXPECT_EQ(t.Control().height(), c.height);
        EXPECT_EQ(t.KopfText(1).left(), c.kopfLeft);
        EXPECT_EQ(t.KopfText(1).top(), c.kopfTop);
        EXPECT_EQ(t.KopfText(1).width(), c.kopfWidth);
        EXPECT_EQ(t.KopfText(1).height(), c.kopfHeight);
        EXPECT_EQ(t.KopfText(1).fontClass(), c.kopfFontClass);
        EXPECT_EQ(t.SollWert(1).fontSize(), c.valueFont);
        EXPECT_EQ(t.Tasten(1).fontSize(), c.keyFont) << "row keys: 12 pt, at least 8";
        EXPECT_EQ(t.LabelZoom(2).fontSize(), c.zoomFont) << "scale labels: at least 4";
        EXPECT_EQ(t.Überschrift().fontClass(), std::to_string(static_cast<int>(c.titleFont)) + "LSU");
        EXPECT_EQ(t.Beschriftung(5).top() - t.Beschriftung(1).top(), 4 * c.pitch);
        EXPECT_EQ(t.Beschriftung(20).top() - t.Beschriftung(16).top(), 4 * c.pitch);
        // Row keys and value fields start at the left of their column's bar; the remaining-value
        // label lies over the bar.
        for (int r : {1, 15, 16, 30}) {
            EXPECT_EQ(t.Tasten(r).left(), t.Anzeige(r).left());
            EXPECT_EQ(t.SollWert(r).left(), t.Anzeige(r).left());
            EXPECT_EQ(t.LabelWartung(r).left(), t.Anzeige(r).left());
            EXPECT_EQ(t.LabelWartung(r).top(), t.Anzeige(r).top());
            EXPECT_GT(t.Anzeige(r).height(), 0);
        }
        EXPECT_EQ(t.LabelZoom(4).left() + t.LabelZoom(2).width(), t.Anzeige(16).left() + t.Anzeige(16).width());
        EXPECT_EQ(t.LineZoom(4).x1(), t.LineZoom(4).x2());
        EXPECT_EQ(t.HauptBox().frameWidth(), c.resolution == 1280 ? 2 : 1);
        session.reset();
    }
}

TEST_F(LayoutTest, DesignResolutionMovesNothingScaled) {
    TVL& t = at(1280);
    const struct {
        const char* name;
        int index;
        double left, top, width, height;
    } unmoved[] = {
        {"Beschriftung", 1, 60, 690, 6810, 420}, {"Anzeige", 16, 17010, 690, 1800, 420},
        {"Weiter", 1, 9180, 690, 300, 420},      {"TasteAnzeige", 2, 2850, 60, 825, 825},
        {"KopfWert", 3, 7680, 1020, 1800, 420},
    };
    for (const auto& u : unmoved) {
        const auto& w = t.model().get(u.name, u.index);
        EXPECT_EQ(w.left(), u.left) << u.name << " " << u.index;
        EXPECT_EQ(w.top(), u.top) << u.name << " " << u.index;
        EXPECT_EQ(w.width(), u.width) << u.name << " " << u.index;
        EXPECT_EQ(w.height(), u.height) << u.name << " " << u.index;
    }
    // Rows follow the pitch from row 1, which sits 30 twips above the others' grid.
    EXPECT_EQ(t.Symbol(2).top(), 1170);
    EXPECT_EQ(t.Weiter(30).top(), 7410);
    EXPECT_EQ(t.HauptBox().top(), 5760);
    EXPECT_EQ(t.Fußzeile().top(), 13740);
}

TEST_F(LayoutTest, ResolutionParameterClampingAndUnnamedWidths) {
    const struct {
        int n, parameter;
        int aufloesung;
        float sy;
    } cases[] = {{1, 1600, 1280, 1.0f}, {2, 640, 1280, 1.0f}, {3, 1152, 1152, 0.9f}};
    for (const auto& c : cases) {
        TVL& t = at(c.parameter);
        EXPECT_EQ(MGlobal().Aufloesung, c.aufloesung) << "case " << c.n;
        EXPECT_FLOAT_EQ(MGlobal().SkalierungY, c.sy) << "case " << c.n;
        EXPECT_GT(t.Beschriftung(15).top(), t.Beschriftung(14).top()) << "case " << c.n;
        session.reset();
    }
}

// The detail tile keeps 9630 x 2310 twips times the scale factors whatever sets its size (the
// layout pass scales every widget once more), so its three value fields lie inside it and its
// place beside a row follows from that size.
TEST_F(LayoutTest, TileKeepsItsScaledDesignSize) {
    const struct {
        int resolution;
        double width, height;
        double leftRow1, topRow1;    // opened by row 1's "..." key
        double leftRow16, topRow16;  // by row 16's
    } cases[] = {
        {800, 6018.75, 1353.515625, 5910, 2636.484375, 56.25, 2636.484375},
        {1024, 7704, 1732.5, 7575, 3397.5, 66, 3397.5},
        {1152, 8667, 2079, 8520, 4071, 78, 4071},
        {1280, 9630, 2310, 9480, 4560, 90, 4560},
    };
    for (const auto& c : cases) {
        TVL& t = at(c.resolution);
        SCOPED_TRACE(std::to_string(c.resolution) + " pixels");
        const platform::Widget& kachel = t.TVL_ExpansionWidget();
        EXPECT_FLOAT_EQ(kachel.width(), c.width);
        EXPECT_FLOAT_EQ(kachel.height(), c.height);
        TVL_Expansion& x = t.Expansion();
        for (int i = 1; i <= 3; ++i) {
            EXPECT_LE(x.PicBox().left() + x.SollWert(i).left() + x.SollWert(i).width(), kachel.width()) << "field " << i;
            EXPECT_LE(x.PicBox().top() + x.SollWert(i).top() + x.SollWert(i).height(), kachel.height()) << "field " << i;
        }
        run("touch Weiter 1");
        EXPECT_FLOAT_EQ(kachel.left(), c.leftRow1);
        EXPECT_FLOAT_EQ(kachel.top(), c.topRow1);
        run("touch TVL_Expansion\ntouch Weiter 16");
        EXPECT_FLOAT_EQ(kachel.left(), c.leftRow16);
        EXPECT_FLOAT_EQ(kachel.top(), c.topRow16);
        EXPECT_FLOAT_EQ(kachel.width(), c.width) << "showing it does not change its size";
        session.reset();
    }
}

TEST_F(LayoutTest, RightToLeftLabels) {
    TVL& t = at(1024, "ar");
    EXPECT_TRUE(MGlobal().Arabisch);
    EXPECT_EQ(t.Beschriftung(1).alignment(), 3) << "left-aligned label mirrored";
    EXPECT_EQ(t.LabelZoom(2).alignment(), 1) << "plain labels keep theirs";

    // A label with alignment 1 gets 4, one with 3 keeps it.
    const struct {
        std::int16_t before, after;
    } cases[] = {{0, 3}, {1, 4}, {2, 5}, {3, 3}, {5, 5}};
    for (const auto& c : cases) {
        t.KopfText(20).setAlignment(c.before);
        PosObjekt(t.KopfText(20), 0, 0, 0, 0, true, 8);
        EXPECT_EQ(t.KopfText(20).alignment(), c.after) << "alignment " << c.before;
    }
}

TEST(KorrekturTwipPix, RoundsDownToThePixelGrid) {
    MGlobal().TwipsProPixelX = MGlobal().TwipsProPixelY = 15;
    EXPECT_EQ(KorrekturTwipPix(1000, false), 990);
    EXPECT_EQ(KorrekturTwipPix(990, false), 990);
    EXPECT_EQ(KorrekturTwipPix(14, true), 0);
}

}  // namespace
}  // namespace tavoline
