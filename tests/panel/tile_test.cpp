// The detail tile as the operator sees it on a scaled panel: its three value fields inside it, painted.
#include "panel_fixture.h"

namespace tavoline::test {
namespace {

using platform::Widget;

class PanelTile : public PanelTest {
protected:
    scenario::PanelOptions options() const override {
        scenario::PanelOptions o;
        o.resolution = 1024;
        return o;
    }
    // Pixels of the value's dark text inside a field of the rendered screen.
    static int darkPixels(const QImage& img, const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(img.pixel(x, y)) < 64) ++n;
        return n;
    }
};

TEST_F(PanelTile, ThreeValuesVisibleAt1024) {
    countersOff();
    ASSERT_EQ(view->panelSize(), QSize(1024, 768));
    for (int row : {3, 18}) {
        SCOPED_TRACE("row " + std::to_string(row));
        run("touch Weiter " + std::to_string(row));
        settle();
        TVL_Expansion& x = tvl().Expansion();
        ASSERT_TRUE(x.Anzeigen);
        const QRect tile = view->pixelRect(x.self());
        const QImage img = view->renderImage();
        for (int i = 1; i <= 3; ++i) {
            const QRect field = view->pixelRect(x.SollWert(i));
            EXPECT_TRUE(tile.contains(field)) << "field " << i << " lies beyond the tile";
            // The field's frame is light and dark; its inner part shows only the value's digits.
            EXPECT_GT(darkPixels(img, field.adjusted(4, 4, -4, -4) & tile), 10) << "field " << i << " shows no value";
        }
        run("touch TVL_Expansion");
    }
}

}  // namespace
}  // namespace tavoline::test
