// The colours painted at the middle of widgets are the model's.
#include <functional>

#include "panel_fixture.h"

namespace tavoline::test {
namespace {

using platform::Widget;

class PanelPaint : public PanelTest {};

TEST_F(PanelPaint, ColoursOfBoxesBarsAndFields) {
    countersOff();
    struct Case {
        const char* what;
        std::function<Widget&(TVL&)> setUp;
        double fx;  // where across the widget to look
        QColor expected;
    };
    const auto bar = [](int row, double value, std::int16_t rangeEnd) {
        return [=](TVL& t) -> Widget& {
            t.LabelWartung(row).setVisible(false);  // the value label over the bar
            t.Anzeige(row).setVisible(true);
            t.Anzeige(row).setValue(value);
            t.Anzeige(row).setRangeEnd(rangeEnd);
            return t.Anzeige(row);
        };
    };
    const Case cases[] = {
        {"box", [](TVL& t) -> Widget& { t.MenueBox().setBackColor(0x123456); return t.MenueBox(); }, 0.5,
         QColor(0x12, 0x34, 0x56)},
        {"green bar", bar(2, 70, 100), 0.5, QColor(0, 255, 0)},
        {"bar beyond 80 % is red there", bar(3, 100, 100), 0.9, QColor(255, 0, 0)},
        {"bar beyond 80 % is green below", bar(3, 100, 100), 0.5, QColor(0, 255, 0)},
        {"bar above its value is grey", bar(4, 30, 100), 0.5, QColor(0xC0, 0xC0, 0xC0)},
        {"empty bar", bar(5, 70, 0), 0.5, QColor(0xC0, 0xC0, 0xC0)},
        {"value field", [](TVL& t) -> Widget& {
             t.SollWert(6).setVisible(true);
             t.SollWert(6).setBackColor(0xFFFF00);
             return t.SollWert(6);
         }, 0.08, QColor(255, 255, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Widget& w = c.setUp(tvl());
        settle();
        EXPECT_EQ(colourAt(w, c.fx, 0.5), c.expected);
    }
}

TEST_F(PanelPaint, PanelSizeFollowsTheResolution) {
    EXPECT_EQ(view->panelSize(), QSize(1280, 1024));
    const QImage img = view->renderImage();
    EXPECT_EQ(img.size(), QSize(1280, 1024));
}

}  // namespace
}  // namespace tavoline::test
