// GIF pictures through giflib.
#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
    if (take == 0) return 0;  // an empty input may come without any buffer at all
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

// giflib's message for an error code; it has none for some codes.
std::string gifError(int err) {
    const char* m = GifErrorString(err);
    return m ? m : "error " + std::to_string(err);
}

// Reads the records up to the first image, taking the graphics control block that precedes it,
// and decodes that image line by line. The image's own stated size is checked against the logical
// screen before its pixel memory is taken (DGifSlurp would allocate whatever a frame claims).
Picture decode(GifPtr gif) {
    if (!gif) bad("not a GIF file");
    // Refuse absurd stated sizes before any pixel memory is taken.
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || gif->SWidth > kMaxPictureSide || gif->SHeight > kMaxPictureSide)
        bad("stated size out of range");
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) bad("truncated or damaged GIF data");
        if (type == TERMINATE_RECORD_TYPE) bad("no image");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) != GIF_OK) bad("truncated or damaged GIF data");
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            while (ext) {
                if (DGifGetExtensionNext(gif.get(), &ext) != GIF_OK) bad("truncated or damaged GIF data");
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) bad("damaged GIF data");
        break;
    }
    if (DGifGetImageDesc(gif.get()) != GIF_OK) bad("truncated or damaged GIF data");
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 || d.Left + d.Width > gif->SWidth ||
        d.Top + d.Height > gif->SHeight)
        bad("image outside the logical screen");
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) bad("no colour map");

    // Rows in file order; an interlaced image stores them in four passes.
    std::vector<int> rows;
    rows.reserve(static_cast<std::size_t>(d.Height));
    if (d.Interlace) {
        static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < d.Height; y += step[pass]) rows.push_back(y);
    } else {
        for (int y = 0; y < d.Height; ++y) rows.push_back(y);
    }

    const int w = gif->SWidth, h = gif->SHeight;
    auto px = std::make_shared<std::vector<std::uint32_t>>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0u);
    std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
    for (int y : rows) {
        if (DGifGetLine(gif.get(), line.data(), d.Width) != GIF_OK) bad("truncated or damaged GIF data");
        for (int x = 0; x < d.Width; ++x) {
            const int idx = line[static_cast<std::size_t>(x)];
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
    if (!gif) fail(FehlerNr::DateiNichtGefunden, "Cannot open picture: " + gifError(err));
    return decode(std::move(gif));
}

Picture decodeGif(const std::uint8_t* data, std::size_t size) {
    MemorySource src{data, size, 0};
    int err = 0;
    GifPtr gif(DGifOpen(&src, readMemory, &err));
    return decode(std::move(gif));
}

}  // namespace tavoline::platform
