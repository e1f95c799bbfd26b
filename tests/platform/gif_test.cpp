// GIF decoding: size and pixels of valid pictures; damaged or absurd ones are refused.
#include <gtest/gtest.h>

#include "common/failure.h"
#include "gif_bytes.h"
#include "platform/picture.h"

namespace tavoline::platform {
namespace {

using test::GifSpec;
using test::gifColour;
using test::makeGif;

Picture decode(const std::vector<std::uint8_t>& b) { return decodeGif(b.data(), b.size()); }

std::uint32_t at(const Picture& p, int x, int y) {
    return (*p.pixels)[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)];
}

GifSpec numbered(int w, int h) {
    GifSpec s;
    s.screenW = s.w = w;
    s.screenH = s.h = h;
    for (int i = 0; i < w * h; ++i) s.pixels.push_back(static_cast<std::uint8_t>(i % 128));
    return s;
}

TEST(Gif, ValidPictureHasItsSizeAndPixels) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
        GifSpec s = numbered(7, 13);  // more than 8 rows, so every interlace pass has rows
        s.interlaced = interlaced;
        const Picture p = decode(makeGif(s));
        ASSERT_EQ(p.width, 7);
        ASSERT_EQ(p.height, 13);
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 7; ++x) EXPECT_EQ(at(p, x, y), gifColour((y * 7 + x) % 128)) << x << "," << y;
    }
}

TEST(Gif, LargerPictureAcrossManyDataBlocks) {
    const Picture p = decode(makeGif(numbered(100, 90)));
    EXPECT_EQ(p.width, 100);
    EXPECT_EQ(p.height, 90);
    EXPECT_EQ(at(p, 99, 89), gifColour((89 * 100 + 99) % 128));
}

TEST(Gif, TransparentIndexAndAreaOutsideTheImageStayClear) {
    GifSpec s;
    s.screenW = 5;
    s.screenH = 4;
    s.left = 1;
    s.top = 1;
    s.w = 2;
    s.h = 2;
    s.pixels = {3, 9, 9, 3};
    s.transparent = 9;
    const Picture p = decode(makeGif(s));
    ASSERT_EQ(p.width, 5);
    EXPECT_EQ(at(p, 0, 0), 0u);
    EXPECT_EQ(at(p, 1, 1), gifColour(3));
    EXPECT_EQ(at(p, 2, 1), 0u);
    EXPECT_EQ(at(p, 2, 2), gifColour(3));
}

TEST(Gif, DamagedOrAbsurdPicturesAreRefused) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"not a GIF", {'P', 'N', 'G', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}});
    auto valid = makeGif(numbered(20, 20));
    for (std::size_t cut : {6u, 13u, 300u, 420u}) {
        auto b = valid;
        b.resize(cut);
        cases.push_back({"truncated", b});
    }
    {
        GifSpec s;
        s.screenW = 60000;
        s.screenH = 60000;
        cases.push_back({"absurd screen", makeGif(s)});
    }
    {
        GifSpec s;
        s.screenW = 0;
        cases.push_back({"zero screen", makeGif(s)});
    }
    {
        // A 4 x 3 screen with an image that claims 60000 x 60000: refused before its pixels are read.
        auto b = makeGif({});
        // Patch the image descriptor's width and height (after header 13, palette 384, 0x2C, left, top).
        const std::size_t d = 13 + 384 + 1 + 4;
        b[d] = b[d + 2] = 0x60;
        b[d + 1] = b[d + 3] = 0xEA;
        cases.push_back({"absurd image", b});
    }
    {
        GifSpec s;
        s.screenW = s.screenH = 4;
        s.left = 3;
        s.w = s.h = 2;
        cases.push_back({"image outside the screen", makeGif(s)});
    }
    {
        // Only a trailer after the screen: no image at all.
        auto b = makeGif({});
        b.resize(13 + 384);
        b.push_back(0x3B);
        cases.push_back({"no image", b});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(decode(c.bytes), Failure);
    }
}

}  // namespace
}  // namespace tavoline::platform
