// Picture decoding as the background and skin loaders do it: JPEG, GIF or BMP told apart by their bytes, then the
// stretch over a bitmap of another size, bottom row first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "picture/decode_posix.h"
#include "tests/fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const qv::fuzz::CpuTimeLimit limit;
    qv::RgbaImage image;
    const bool decoded = qv::DecodePictureBytes(data, size, &image);
    if (decoded != (image.rgba != nullptr)) __builtin_trap();
    if (decoded) {
        if (!qv::PictureSizeAllowed(image.width, image.height)) __builtin_trap();
        // A small target whose size the input's last bytes choose, so both shrinking and stretching are tried.
        const int32_t width = 1 + data[size - 1] % 48;
        const int32_t height = 1 + data[size - 2] % 48;
        uint8_t* rgba = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * height * 4));
        if (rgba && !qv::StretchToBottomUpRgba(image, width, height, rgba)) __builtin_trap();
        std::free(rgba);
    }
    qv::FreeRgbaImage(&image);
    return 0;
}
