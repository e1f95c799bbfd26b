#pragma once
// Windows metafiles (the footer's OK and ESC pictures) rendered to pixels with libwmf's GD device.
// Free of Qt, so that the fuzz target links it alone. Every input is treated as hostile: its size is
// bounded and its record chain walked before libwmf sees it (records with raster images are refused:
// libwmf's bitmap reader can hang on them), libwmf's memory is capped, every return code is checked,
// and a failure of any kind gives an empty picture with the reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavoline::panel {

enum class WmfError {
    None,
    Unreadable,   // the file cannot be opened or read
    TooLarge,     // more bytes than kMaxWmfBytes
    NotMetafile,  // neither a placeable nor a standard metafile header
    BadSize,      // the requested picture size is outside 1..kMaxWmfSide
    BadRecord,    // a record shorter than its own header, or running past the end of the file
    Bitmap,       // a record with a raster image: libwmf's bitmap reader is not safe on hostile input
    Library,      // libwmf could not be set up (no memory, no fonts)
    Scan,         // libwmf rejected the records
    NoExtent,     // the drawing covers no area, or its extent is not a finite number
    Play,         // drawing the records failed
};
const char* wmfErrorText(WmfError e);

struct WmfPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row by row
    WmfError error = WmfError::None;

    bool empty() const { return width == 0 || height == 0 || pixels.empty(); }
};

// Metafiles of the footer are a few kilobytes; anything beyond this is refused unread.
inline constexpr std::size_t kMaxWmfBytes = 1 << 20;
// Largest side of a rendered picture; a panel is at most 1280 pixels wide.
inline constexpr int kMaxWmfSide = 2048;
// Memory libwmf may take for one file (its own tables, fonts and the picture).
inline constexpr std::size_t kMaxWmfMemory = std::size_t{64} << 20;

// Renders the metafile to the largest picture that fits maxWidth x maxHeight with the drawing's own
// aspect ratio. The drawing's extent (what its records cover) fills the picture, on white where
// nothing is drawn, as libwmf's GD device paints it.
WmfPicture renderWmf(const std::uint8_t* data, std::size_t size, int maxWidth, int maxHeight);
// The same for a file; a file larger than kMaxWmfBytes is refused without reading it.
WmfPicture loadWmf(const std::string& path, int maxWidth, int maxHeight);

}  // namespace tavoline::panel
