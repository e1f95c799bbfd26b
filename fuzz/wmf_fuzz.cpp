// libFuzzer target for the panel's metafile loader: any input either renders to a picture that fits
// the requested box, or fails with a reason and no pixels; nothing else may happen (no crash, leak,
// hang or huge allocation, inside libwmf included).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "view/wmf_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavoline::panel;
    constexpr int kWidth = 100, kHeight = 90;  // a footer key's picture area
    const WmfPicture p = renderWmf(data, size, kWidth, kHeight);
    if (p.error != WmfError::None) {
        if (!p.empty()) std::abort();
        return 0;
    }
    if (p.width < 1 || p.height < 1 || p.width > kWidth || p.height > kHeight ||
        p.pixels.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height))
        std::abort();
    return 0;
}
