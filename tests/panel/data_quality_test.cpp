// The quality of the PLC's values on screen: no numbers at all before the first poll, greyed
// numbers while the link is lost, normal ones while current.
#include "panel_fixture.h"

namespace tavoline::test {
namespace {

int pixelsOf(const QImage& img, const QRect& r, QColor c) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 40) ++n;
        }
    return n;
}

TEST_F(PanelTest, NumbersFollowTheQualityOfThePlcValues) {
    countersOff();
    settle();
    const QRect field = view->pixelRect(tvl().SollWert(1)).adjusted(3, 3, -3, -3);
    const QRect header = view->pixelRect(tvl().KopfWert(2)).adjusted(3, 3, -3, -3);
    const QColor black(0, 0, 0), grey(0x90, 0x90, 0x90);
    const struct {
        platform::DataQuality q;
        bool ink, greyed;
    } rows[] = {{platform::DataQuality::Current, true, false},
                {platform::DataQuality::None, false, false},
                {platform::DataQuality::Stale, false, true}};
    for (const auto& row : rows) {
        view->setDataQuality(row.q);
        const QImage img = view->renderImage();
        SCOPED_TRACE(platform::dataQualityName(row.q));
        EXPECT_EQ(pixelsOf(img, field, black) > 0, row.ink);
        if (row.greyed) {
            EXPECT_GT(pixelsOf(img, field, grey), 0);
        }
        if (!row.ink && !row.greyed) {
            EXPECT_EQ(pixelsOf(img, field, grey), 0) << "no number at all";
        }
        EXPECT_EQ(pixelsOf(img, header, black) > 0, row.ink);
    }
}

}  // namespace
}  // namespace tavoline::test
