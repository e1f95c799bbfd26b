// GIF pictures through giflib.
#include <gif_lib.h>

#include <cstring>
#include <memory>

#include "common/failure.h"
#include "platform/picture.h"

namespace tavoline::platform {

namespace {

struct MemorySource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

int readMemory(GifFileType* gif, GifByteType* buf, int n) {
    auto* src = static_cast<MemorySource*>(gif->UserData);
    const std::size_t left = src->size - src->pos;
    const std::size_t take = n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), left);
    std::memcpy(buf, src->data + src->pos, take);
    src->pos += take;
    return static_cast<int>(take);
}

struct GifCloser {
    void operator()(GifFileType* g) const {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

[[noreturn]] void bad(const std::string& why) { fail(FehlerNr::UngueltigerAufruf, "Invalid picture: " + why); }

Picture decode(GifPtr gif) {
    if (!gif) bad("not a GIF file");
    // Refuse absurd stated sizes before giflib allocates anything for the pixels.
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || gif->SWidth > kMaxPictureSide || gif->SHeight > kMaxPictureSide)
        bad("stated size out of range");
    if (DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1) bad("truncated or damaged GIF data");
    const SavedImage& img = gif->SavedImages[0];
    const GifImageDesc& d = img.ImageDesc;
    if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 || d.Left + d.Width > gif->SWidth ||
        d.Top + d.Height > gif->SHeight || !img.RasterBits)
        bad("image outside the logical screen");
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) bad("no colour map");
    int transparent = -1;
    GraphicsControlBlock gcb;
    if (DGifSavedExtensionToGCB(gif.get(), 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;

    const int w = gif->SWidth, h = gif->SHeight;
    auto px = std::make_shared<std::vector<std::uint32_t>>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0u);
    for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
            const int idx = img.RasterBits[static_cast<std::size_t>(y) * static_cast<std::size_t>(d.Width) +
                                           static_cast<std::size_t>(x)];
            if (idx == transparent || idx >= map->ColorCount) continue;
            const GifColorType c = map->Colors[idx];
            (*px)[static_cast<std::size_t>(d.Top + y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(d.Left + x)] =
                0xFF000000u | (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
        }
    }
    Picture p;
    p.width = w;
    p.height = h;
    p.pixels = std::move(px);
    return p;
}

}  // namespace

Picture loadGif(const std::string& path) {
    int err = 0;
    GifPtr gif(DGifOpenFileName(path.c_str(), &err));
    if (!gif) fail(FehlerNr::DateiNichtGefunden, std::string("Cannot open picture: ") + GifErrorString(err));
    return decode(std::move(gif));
}

Picture decodeGif(const std::uint8_t* data, std::size_t size) {
    MemorySource src{data, size, 0};
    int err = 0;
    GifPtr gif(DGifOpen(&src, readMemory, &err));
    return decode(std::move(gif));
}

}  // namespace tavoline::platform
