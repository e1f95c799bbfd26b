#include "view/wmf_picture.h"

#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

namespace tavoline::panel {

const char* wmfErrorText(WmfError e) {
    switch (e) {
        case WmfError::None: return "none";
        case WmfError::Unreadable: return "unreadable";
        case WmfError::TooLarge: return "too large";
        case WmfError::NotMetafile: return "not a metafile";
        case WmfError::BadSize: return "bad picture size";
        case WmfError::Library: return "libwmf not available";
        case WmfError::Scan: return "records rejected";
        case WmfError::NoExtent: return "no extent";
        case WmfError::Play: return "drawing failed";
    }
    return "unknown";
}

namespace {

std::uint16_t word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// A placeable file starts with its key and a 22-byte header; the standard 18-byte header follows
// (or starts the file): type 1 (memory) or 2 (disk), header size 9 words, version 1.0 or 3.0.
bool looksLikeMetafile(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kPlaceable = 22, kStandard = 18;
    std::size_t at = 0;
    if (size >= 4 && word(data) == 0xCDD7 && word(data + 2) == 0x9AC6) at = kPlaceable;
    if (size < at + kStandard) return false;
    const std::uint8_t* h = data + at;
    const std::uint16_t type = word(h), headerWords = word(h + 2), version = word(h + 4);
    return (type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300);
}

// libwmf's allocations, counted against a budget: a file that asks for more than the budget gets
// no memory, which libwmf reports as an error instead of the process running out.
struct Budget {
    std::size_t used = 0;
    std::size_t limit = kMaxWmfMemory;
};
constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t)
                                                                                : sizeof(std::size_t);

void* budgetMalloc(void* context, std::size_t size) {
    auto* b = static_cast<Budget*>(context);
    if (size > b->limit - b->used) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    b->used += size;
    return block + kHeader;
}

void budgetFree(void* context, void* mem) {
    if (!mem) return;
    auto* b = static_cast<Budget*>(context);
    auto* block = static_cast<unsigned char*>(mem) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    b->used -= size;
    std::free(block);
}

void* budgetRealloc(void* context, void* mem, std::size_t size) {
    if (!mem) return budgetMalloc(context, size);
    auto* b = static_cast<Budget*>(context);
    auto* block = static_cast<unsigned char*>(mem) - kHeader;
    std::size_t old = 0;
    std::memcpy(&old, block, sizeof old);
    if (size > old && size - old > b->limit - b->used) return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    if (!grown) return nullptr;
    std::memcpy(grown, &size, sizeof size);
    b->used = b->used - old + size;
    return grown + kHeader;
}

// One libwmf session; destroying it frees everything libwmf took, the picture included.
class Session {
public:
    Session() {
        wmfAPI_Options options{};
        options.context = &budget_;
        options.malloc = budgetMalloc;
        options.realloc = budgetRealloc;
        options.free = budgetFree;
        options.function = wmf_gd_function;
        const unsigned long flags =
            WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
        if (wmf_api_create(&api_, flags, &options) != wmf_E_None) {
            // A failed create has already released what it took.
            api_ = nullptr;
        }
    }
    ~Session() {
        if (!api_) return;
        if (open_) wmf_mem_close(api_);
        wmf_api_destroy(api_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    wmfAPI* api() const { return api_; }
    bool open(unsigned char* data, long size) {
        open_ = wmf_mem_open(api_, data, size) == wmf_E_None;
        return open_;
    }

private:
    Budget budget_;
    wmfAPI* api_ = nullptr;
    bool open_ = false;
};

WmfPicture failed(WmfError e) {
    WmfPicture p;
    p.error = e;
    return p;
}

// The largest size with the extent's aspect ratio inside the box, at least one pixel a side; false
// for an extent whose scale is not a finite number.
bool fit(double w, double h, int maxWidth, int maxHeight, unsigned& width, unsigned& height) {
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) return false;
    const double scale = std::min(maxWidth / w, maxHeight / h);
    if (!std::isfinite(scale)) return false;
    const double sw = std::clamp(w * scale, 1.0, static_cast<double>(maxWidth));
    const double sh = std::clamp(h * scale, 1.0, static_cast<double>(maxHeight));
    width = static_cast<unsigned>(std::lround(sw));
    height = static_cast<unsigned>(std::lround(sh));
    return true;
}

}  // namespace

WmfPicture renderWmf(const std::uint8_t* data, std::size_t size, int maxWidth, int maxHeight) {
    if (maxWidth < 1 || maxHeight < 1 || maxWidth > kMaxWmfSide || maxHeight > kMaxWmfSide)
        return failed(WmfError::BadSize);
    if (size > kMaxWmfBytes) return failed(WmfError::TooLarge);
    if (!data || !looksLikeMetafile(data, size)) return failed(WmfError::NotMetafile);

    // libwmf reads through a non-const pointer; it gets its own copy.
    std::vector<unsigned char> bytes(data, data + size);
    Session s;
    if (!s.api()) return failed(WmfError::Library);
    if (!s.open(bytes.data(), static_cast<long>(bytes.size()))) return failed(WmfError::Scan);

    wmfD_Rect bbox{};
    if (wmf_scan(s.api(), 0, &bbox) != wmf_E_None) return failed(WmfError::Scan);
    const double w = static_cast<double>(bbox.BR.x) - bbox.TL.x, h = static_cast<double>(bbox.BR.y) - bbox.TL.y;
    unsigned width = 0, height = 0;
    if (!fit(w, h, maxWidth, maxHeight, width, height)) return failed(WmfError::NoExtent);

    wmf_gd_t* device = WMF_GD_GetData(s.api());
    device->type = wmf_gd_image;
    device->bbox = bbox;
    device->width = width;
    device->height = height;
    if (wmf_play(s.api(), 0, &bbox) != wmf_E_None || !device->gd_image) return failed(WmfError::Play);
    const int* gd = wmf_gd_image_pixels(device->gd_image);
    if (!gd) return failed(WmfError::Play);

    WmfPicture p;
    p.width = static_cast<int>(device->width);
    p.height = static_cast<int>(device->height);
    p.pixels.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        // GD's true colour: 7 bits of transparency (0 opaque, 127 clear) above 24 bits of RGB.
        const auto v = static_cast<std::uint32_t>(gd[i]);
        const std::uint32_t clear = (v >> 24) & 0x7F;
        const std::uint32_t alpha = 255 - (clear * 255 + 63) / 127;
        p.pixels[i] = (alpha << 24) | (v & 0xFFFFFF);
    }
    return p;
}

WmfPicture loadWmf(const std::string& path, int maxWidth, int maxHeight) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return failed(WmfError::Unreadable);
    const std::streamoff length = f.tellg();
    if (length < 0) return failed(WmfError::Unreadable);
    if (static_cast<std::uintmax_t>(length) > kMaxWmfBytes) return failed(WmfError::TooLarge);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    f.seekg(0);
    if (!f.read(reinterpret_cast<char*>(bytes.data()), length)) return failed(WmfError::Unreadable);
    return renderWmf(bytes.data(), bytes.size(), maxWidth, maxHeight);
}

}  // namespace tavoline::panel
