// Only what the model marked dirty is repainted.
#include "panel_fixture.h"

namespace tavoline::test {
namespace {

class PanelRepaint : public PanelTest {};

TEST_F(PanelRepaint, TickWithoutChangeRepaintsNothing) {
    countersOff();
    session->tick();
    settle();
    view->resetPaintStatistics();
    session->tick();
    view->refresh();
    EXPECT_TRUE(view->lastUpdateRects.empty());
    QApplication::processEvents();
    EXPECT_EQ(view->paintEvents, 0u);
}

TEST_F(PanelRepaint, OneChangedBarRepaintsOnlyItsRectangle) {
    countersOff();
    session->tick();
    settle();
    view->resetPaintStatistics();
    platform::Widget& bar = tvl().Anzeige(9);
    bar.setRangeEnd(100);
    bar.setValue(bar.value() == 42 ? 43 : 42);
    view->refresh();
    const QRect expected = view->pixelRect(bar).adjusted(0, 0, 1, 1);
    ASSERT_EQ(view->lastUpdateRects.size(), 1u);
    EXPECT_EQ(view->lastUpdateRects.front(), expected);
    QApplication::processEvents();
    EXPECT_GE(view->paintEvents, 1u);
    EXPECT_TRUE(QRegion(expected.translated(view->origin())).contains(view->paintedRegion.boundingRect()));
}

TEST_F(PanelRepaint, HidingAWidgetRepaintsWhereItWas) {
    countersOff();
    settle();
    platform::Widget& key = tvl().Weiter(4);
    const QRect was = view->pixelRect(key).adjusted(0, 0, 1, 1);
    key.setVisible(false);
    view->refresh();
    ASSERT_EQ(view->lastUpdateRects.size(), 1u);
    EXPECT_EQ(view->lastUpdateRects.front(), was);
}

}  // namespace
}  // namespace tavoline::test
