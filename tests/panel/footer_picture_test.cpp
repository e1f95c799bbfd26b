// The footer's OK and ESC keys: while a confirmation is pending they show the example's metafile
// drawings (a green tick, a red cross), rendered once; a metafile that cannot be decoded leaves the
// key with its caption.
#include <cctype>
#include <filesystem>
#include <fstream>

#include "panel_fixture.h"

namespace tavoline::test {
namespace {

namespace fs = std::filesystem;

const QColor kTick(0x2E, 0x8B, 0x2E), kCross(0xC0, 0x20, 0x20);

class FooterPictures : public PanelTest {
protected:
    // A reset request makes keys 10 and 11 the OK and ESC keys.
    void requestReset() {
        run("touch TasteAnzeige 2\ntouch Tasten 5");
        ASSERT_EQ(tvl().Fußzeile().key(10).picture, "Standard\\OK.wmf");
        ASSERT_EQ(tvl().Fußzeile().key(11).picture, "Standard\\ESC.wmf");
        settle();
    }
    // The key's rectangle in the view, as the footer lays its keys out.
    QRect keyRect(int k) {
        auto& f = tvl().Fußzeile();
        const QRect r = view->pixelRect(f).translated(view->origin());
        const double tx = view->twipsPerPixelX(), left = f.model().absoluteLeft(f);
        const int x1 = static_cast<int>(std::lround((left + f.keyLeft(k)) / tx));
        const int x2 = static_cast<int>(std::lround((left + f.keyLeft(k) + f.keyWidth()) / tx));
        return QRect(view->origin().x() + x1 + 1, r.top() + 2, x2 - x1 - 2, r.height() - 4);
    }
    int pixels(int key, QColor colour) {
        const QImage img = view->grab().toImage();
        const QRect r = keyRect(key);
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (img.pixelColor(x, y) == colour) ++n;
        return n;
    }
    void spoil(const char* name, const std::string& bytes) {
        std::ofstream(project.file(std::string("Standard/") + name), std::ios::binary | std::ios::trunc) << bytes;
    }
};

TEST_F(FooterPictures, OkAndEscShowTheTickAndTheCross) {
    requestReset();
    const int area = keyRect(10).width() * keyRect(10).height();  // the symbols cover some 5 %
    EXPECT_GT(pixels(10, kTick), area / 50);
    EXPECT_EQ(pixels(10, kCross), 0);
    EXPECT_GT(pixels(11, kCross), area / 50);
    EXPECT_EQ(pixels(11, kTick), 0);
}

TEST_F(FooterPictures, TheMetafileIsRenderedOnceAndKept) {
    requestReset();
    ASSERT_GT(pixels(10, kTick), 0);
    fs::remove(project.file("Standard/OK.wmf"));
    view->update();
    settle();
    EXPECT_GT(pixels(10, kTick), 0) << "drawn from the picture rendered at the first paint";
}

struct Spoiled {
    const char* what;
    std::string bytes;
};
class FooterPictureSpoiled : public FooterPictures, public ::testing::WithParamInterface<Spoiled> {};

TEST_P(FooterPictureSpoiled, AKeyWhoseMetafileCannotBeDecodedShowsItsCaption) {
    spoil("OK.wmf", GetParam().bytes);
    requestReset();
    EXPECT_EQ(pixels(10, kTick), 0);
    EXPECT_GT(pixels(10, Qt::black), 0) << "the caption";
    EXPECT_GT(pixels(11, kCross), 0) << "ESC is drawn still";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FooterPictureSpoiled,
    ::testing::Values(Spoiled{"not a metafile", "GIF89a and then nothing"},
                      Spoiled{"a header without records",
                              std::string("\x01\x00\x09\x00\x00\x03\x00\x00\x00\x00\x00\x00\x10\x00\x00\x00\x00\x00", 18)},
                      Spoiled{"an empty file", ""}),
    [](const ::testing::TestParamInfo<Spoiled>& i) {
        std::string n = i.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

}  // namespace
}  // namespace tavoline::test
