// libFuzzer target for the GIF decoder: any input either decodes to a picture of a sane size or
// fails with a Failure; nothing else may happen (no crash, leak or huge allocation).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/failure.h"
#include "platform/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const tavoline::platform::Picture p = tavoline::platform::decodeGif(data, size);
        if (p.width <= 0 || p.height <= 0 || p.width > tavoline::platform::kMaxPictureSide ||
            p.height > tavoline::platform::kMaxPictureSide || !p.pixels ||
            p.pixels->size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height))
            std::abort();
    } catch (const tavoline::Failure&) {
    }
    return 0;
}
