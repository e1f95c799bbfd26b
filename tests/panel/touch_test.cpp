// A click at the middle of a widget reaches exactly that widget's handler.
#include <functional>
#include <map>

#include "panel_fixture.h"

namespace tavoline::test {
namespace {

using platform::Widget;

bool inTile(const Widget& w) {
    for (const Widget* c = &w; c; c = c->container())
        if (c->name() == "TVL_Expansion") return true;
    return false;
}

class PanelTouch : public PanelTest {
protected:
    // Every widget's handlers count instead of acting; the tile's widgets keep forwarding to the
    // tile's Click, which counts as the tile. Footer keys count by number.
    void countEverything() {
        for (const auto& up : model().all()) {
            Widget* w = up.get();
            if (inTile(*w)) continue;
            w->onClick = [this, w] { ++clicks[w]; };
            w->onMouseDown = [this, w] { ++mouseDowns[w]; };
        }
        tvl().Expansion().Click = [this] { ++tileClicks; };
        tvl().Fußzeile().onKeyClick = [this](std::int16_t k) { ++footerKeys[k]; };
    }
    int totalClicks() const {
        int n = tileClicks;
        for (auto& [w, c] : clicks) n += c;
        for (auto& [k, c] : footerKeys) n += c;
        return n;
    }
    int totalMouseDowns() const {
        int n = 0;
        for (auto& [w, c] : mouseDowns) n += c;
        return n;
    }
    void clickAt(QPoint p) { QTest::mouseClick(view.get(), Qt::LeftButton, {}, p); }

    std::map<const Widget*, int> clicks, mouseDowns;
    std::map<int, int> footerKeys;
    int tileClicks = 0;
};

TEST_F(PanelTouch, ClickAtTheMiddleOfAKeyReachesThatKeyOnly) {
    struct Case {
        const char* name;
        int index;
    };
    const Case cases[] = {{"Tasten", 5}, {"Tasten", 22}, {"Weiter", 1}, {"Weiter", 17}, {"TasteKlein", 0},
                          {"TasteGross", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index));
        countEverything();
        clicks.clear();
        mouseDowns.clear();
        Widget& w = c.index ? model().get(c.name, c.index) : model().get(c.name);
        w.setVisible(true);
        w.setEnabled(true);
        // The modes that show row keys hide the remaining-value label lying over the row.
        if (std::string(c.name) == "Tasten") tvl().LabelWartung(c.index).setVisible(false);
        settle();
        clickAt(view->centreOf(w));
        EXPECT_EQ(clicks[&w], 1);
        EXPECT_EQ(totalClicks(), 1);
    }
}

TEST_F(PanelTouch, PressOnAValueFieldIsItsMouseDown) {
    countEverything();
    Widget& field = tvl().SollWert(7);
    field.setVisible(true);
    tvl().LabelWartung(7).setVisible(false);  // as the interval mode does
    settle();
    clickAt(view->centreOf(field));
    EXPECT_EQ(mouseDowns[&field], 1);
    EXPECT_EQ(totalMouseDowns(), 1);
}

TEST_F(PanelTouch, FooterKeyByPosition) {
    countEverything();
    auto& f = tvl().Fußzeile();
    for (int k = 1; k <= 11; ++k) f.setKeyEnabled(static_cast<std::uint8_t>(k), true);
    settle();
    for (int k : {1, 6, 11}) {
        const double x = model().absoluteLeft(f) + f.keyLeft(k) + f.keyWidth() / 2;
        const double y = model().absoluteTop(f) + f.height() / 2;
        clickAt(view->origin() + QPoint(static_cast<int>(x / view->twipsPerPixelX()),
                                        static_cast<int>(y / view->twipsPerPixelY())));
        EXPECT_EQ(footerKeys[k], 1) << "key " << k;
    }
    EXPECT_EQ(totalClicks(), 3);
}

TEST_F(PanelTouch, DisabledFooterKeyIgnoresTheTouch) {
    countEverything();
    auto& f = tvl().Fußzeile();
    f.setKeyEnabled(2, false);
    settle();
    const double x = model().absoluteLeft(f) + f.keyLeft(2) + f.keyWidth() / 2;
    clickAt(view->origin() + QPoint(static_cast<int>(x / view->twipsPerPixelX()),
                                    static_cast<int>((model().absoluteTop(f) + 300) / view->twipsPerPixelY())));
    EXPECT_EQ(totalClicks(), 0);
}

TEST_F(PanelTouch, TheTileTakesTheTouchOverTheRowsBeneath) {
    countEverything();
    Widget& tile = tvl().TVL_ExpansionWidget();
    tile.setVisible(true);
    settle();
    clickAt(view->centreOf(tile));
    EXPECT_EQ(tileClicks, 1);
    EXPECT_EQ(totalClicks(), 1);
    EXPECT_EQ(totalMouseDowns(), 0);
}

TEST_F(PanelTouch, HiddenKeyDoesNotTakeTheTouch) {
    countEverything();
    Widget& key = tvl().Tasten(3);
    key.setVisible(false);
    settle();
    clickAt(view->centreOf(key));
    EXPECT_EQ(clicks[&key], 0);
}

}  // namespace
}  // namespace tavoline::test
