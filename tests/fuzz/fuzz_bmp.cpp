// The bitmap reader on its own: any bytes give a whole picture or false with nothing kept.
#include <cstddef>
#include <cstdint>

#include "picture/rgba_image.h"
#include "tests/fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const qv::fuzz::CpuTimeLimit limit;
    qv::RgbaImage image;
    const bool read = qv::ReadBmp(data, size, &image);
    if (read != (image.rgba != nullptr) || (read && !qv::PictureSizeAllowed(image.width, image.height)))
        __builtin_trap();
    qv::FreeRgbaImage(&image);
    return 0;
}
