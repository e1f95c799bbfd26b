#include "view/wmf_picture.h"

#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tavoline::panel {

const char* wmfErrorText(WmfError e) {
    switch (e) {
        case WmfError::None: return "none";
        case WmfError::Unreadable: return "unreadable";
        case WmfError::TooLarge: return "too large";
        case WmfError::NotMetafile: return "not a metafile";
        case WmfError::BadSize: return "bad picture size";
        case WmfError::BadRecord: return "bad record";
        case WmfError::Bitmap: return "raster image";
        case WmfError::Library: return "libwmf not available";
        case WmfError::Scan: return "records rejected";
        case WmfError::NoExtent: return "no extent";
        case WmfError::Play: return "drawing failed";
    }
    return "unknown";
}

namespace {

std::uint16_t word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t dword(const std::uint8_t* p) { return word(p) | (static_cast<std::uint32_t>(word(p + 2)) << 16); }

// A placeable file starts with its key and a 22-byte header; the standard 18-byte header follows
// (or starts the file): type 1 (memory) or 2 (disk), header size 9 words, version 1.0 or 3.0.
// Returns the offset of the first record, or 0 for no metafile.
std::size_t firstRecord(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kPlaceable = 22, kStandard = 18;
    std::size_t at = 0;
    if (size >= 4 && dword(data) == 0x9AC6CDD7UL) at = kPlaceable;
    if (size < at + kStandard) return 0;
    const std::uint8_t* h = data + at;
    const std::uint16_t type = word(h), headerWords = word(h + 2), version = word(h + 4);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300)) return 0;
    return at + kStandard;
}

// The records that carry raster images (device-independent or old-style bitmaps).
bool carriesBitmap(std::uint16_t function) {
    switch (function) {
        case 0x0922:  // BitBlt
        case 0x0B23:  // StretchBlt
        case 0x0940:  // DIBBitBlt
        case 0x0B41:  // DIBStretchBlt
        case 0x0D33:  // SetDIBitsToDevice
        case 0x0F43:  // StretchDIBits
        case 0x0142:  // DIBCreatePatternBrush
        case 0x01F9:  // CreatePatternBrush
            return true;
        default:
            return false;
    }
}

// Walks the record chain up to the end record (or the end of the file): every record must hold at
// least its size and function and lie inside the file, and none may carry a raster image.
WmfError checkRecords(const std::uint8_t* data, std::size_t size, std::size_t at) {
    while (size - at >= 6) {
        const std::uint32_t words = dword(data + at);
        const std::uint16_t function = word(data + at + 4);
        if (words == 3 && function == 0) return WmfError::None;
        if (words < 3 || words > (size - at) / 2) return WmfError::BadRecord;
        if (carriesBitmap(function)) return WmfError::Bitmap;
        at += static_cast<std::size_t>(words) * 2;
    }
    return WmfError::None;  // no end record: libwmf reports the early end itself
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

// libwmf's GD device hands a finished picture out as PNG bytes: it frees its own image then, while
// an image taken as a GD image would outlive the session with no exported way to free it.
struct PngSink {
    std::vector<unsigned char> bytes;
    bool overflow = false;
};
int collectPng(void* context, char* buffer, int length) {
    auto* sink = static_cast<PngSink*>(context);
    if (length <= 0) return length;
    if (sink->overflow || static_cast<std::size_t>(length) > kMaxWmfMemory - sink->bytes.size()) {
        sink->overflow = true;
        return 0;
    }
    sink->bytes.insert(sink->bytes.end(), buffer, buffer + length);
    return length;
}

// Decodes the device's PNG, which must have the size asked for, to 0xAARRGGBB pixels.
bool decodePng(const std::vector<unsigned char>& png, unsigned width, unsigned height, std::vector<std::uint32_t>& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
    if (image.width != width || image.height != height) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_BGRA;  // in memory B, G, R, A: 0xAARRGGBB on a little-endian machine
    out.assign(static_cast<std::size_t>(width) * height, 0);
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace

WmfPicture renderWmf(const std::uint8_t* data, std::size_t size, int maxWidth, int maxHeight) {
    if (maxWidth < 1 || maxHeight < 1 || maxWidth > kMaxWmfSide || maxHeight > kMaxWmfSide)
        return failed(WmfError::BadSize);
    if (size > kMaxWmfBytes) return failed(WmfError::TooLarge);
    const std::size_t records = data ? firstRecord(data, size) : 0;
    if (records == 0) return failed(WmfError::NotMetafile);
    if (const WmfError e = checkRecords(data, size, records); e != WmfError::None) return failed(e);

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
    if (!(device->flags & WMF_GD_SUPPORTS_PNG)) return failed(WmfError::Library);
    PngSink sink;
    device->type = wmf_gd_png;
    device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
    device->sink.context = &sink;
    device->sink.function = collectPng;
    device->bbox = bbox;
    device->width = width;
    device->height = height;
    if (wmf_play(s.api(), 0, &bbox) != wmf_E_None || sink.overflow || sink.bytes.empty())
        return failed(WmfError::Play);

    WmfPicture p;
    if (!decodePng(sink.bytes, width, height, p.pixels)) return failed(WmfError::Play);
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    return p;
}

WmfPicture loadWmf(const std::string& path, int maxWidth, int maxHeight) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return failed(WmfError::Unreadable);
    const std::uintmax_t length = std::filesystem::file_size(path, ec);
    if (ec) return failed(WmfError::Unreadable);
    if (length > kMaxWmfBytes) return failed(WmfError::TooLarge);
    std::ifstream f(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    if (!f || !f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return failed(WmfError::Unreadable);
    return renderWmf(bytes.data(), bytes.size(), maxWidth, maxHeight);
}

}  // namespace tavoline::panel
