#pragma once
// Builds GIF files in memory for the picture tests: a 128-colour palette and 8-bit LZW codes with a
// clear code every 120 pixels, so the code width never grows and every code is one byte.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tavoline::test {

struct GifSpec {
    int screenW = 4, screenH = 3;  // logical screen as stated in the header
    int left = 0, top = 0, w = 4, h = 3;  // the image inside it
    std::vector<std::uint8_t> pixels;     // w * h palette indices 0..127, row by row; empty: all 1
    bool interlaced = false;
    int transparent = -1;  // palette index, or -1 for none
};

// Palette entry i: red = 2 * i, green = 255 - 2 * i, blue = i.
inline std::uint32_t gifColour(int i) {
    return 0xFF000000u | (std::uint32_t(2 * i) << 16) | (std::uint32_t(255 - 2 * i) << 8) | std::uint32_t(i);
}

inline std::vector<std::uint8_t> makeGif(const GifSpec& s) {
    std::vector<std::uint8_t> b;
    auto put16 = [&](int v) {
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
        b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    };
    for (char c : std::string("GIF89a")) b.push_back(static_cast<std::uint8_t>(c));
    put16(s.screenW);
    put16(s.screenH);
    b.push_back(0x80 | 0x70 | 0x06);  // global table of 2^(6+1) = 128 entries
    b.push_back(0);
    b.push_back(0);
    for (int i = 0; i < 128; ++i) {
        const std::uint32_t c = gifColour(i);
        b.push_back(static_cast<std::uint8_t>(c >> 16));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
        b.push_back(static_cast<std::uint8_t>(c));
    }
    if (s.transparent >= 0) {
        for (int v : {0x21, 0xF9, 4, 1, 0, 0, s.transparent, 0}) b.push_back(static_cast<std::uint8_t>(v));
    }
    b.push_back(0x2C);
    put16(s.left);
    put16(s.top);
    put16(s.w);
    put16(s.h);
    b.push_back(s.interlaced ? 0x40 : 0x00);
    b.push_back(7);  // minimum code size: codes 0..127, clear 128, end 129, 8 bits wide
    // Rows in file order.
    std::vector<int> rows;
    if (s.interlaced) {
        for (int pass = 0; pass < 4; ++pass) {
            static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int y = start[pass]; y < s.h; y += step[pass]) rows.push_back(y);
        }
    } else {
        for (int y = 0; y < s.h; ++y) rows.push_back(y);
    }
    std::vector<std::uint8_t> codes;
    int sinceClear = 120;
    for (int y : rows)
        for (int x = 0; x < s.w; ++x) {
            if (sinceClear == 120) {
                codes.push_back(128);
                sinceClear = 0;
            }
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(s.w) + static_cast<std::size_t>(x);
            codes.push_back(s.pixels.empty() ? 1 : s.pixels[i]);
            ++sinceClear;
        }
    codes.push_back(129);
    for (std::size_t i = 0; i < codes.size(); i += 255) {
        const std::size_t n = std::min<std::size_t>(255, codes.size() - i);
        b.push_back(static_cast<std::uint8_t>(n));
        b.insert(b.end(), codes.begin() + static_cast<std::ptrdiff_t>(i), codes.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    b.push_back(0);
    b.push_back(0x3B);
    return b;
}

}  // namespace tavoline::test
