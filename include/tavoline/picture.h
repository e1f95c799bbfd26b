#pragma once
// A loaded picture: its size and RGBA pixels, and the project-relative name it came from.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavoline::platform {

struct Picture {
    std::string source;  // project-relative name it was loaded from; empty for no picture
    int width = 0;
    int height = 0;
    std::shared_ptr<const std::vector<std::uint32_t>> pixels;  // 0xAARRGGBB, row by row

    bool empty() const { return width == 0 || height == 0 || !pixels; }
    bool operator==(const Picture& o) const { return source == o.source && pixels == o.pixels; }
};

// GIF decoding through giflib. A missing, truncated or non-GIF file, or one whose stated size is
// absurd, fails (the size is checked before any pixel memory is taken).
Picture loadGif(const std::string& path);
// Decodes GIF bytes from memory (the fuzz target and tests use it).
Picture decodeGif(const std::uint8_t* data, std::size_t size);

// Largest picture side accepted; a panel screen is at most 1280 pixels wide.
inline constexpr int kMaxPictureSide = 8192;

}  // namespace tavoline::platform
