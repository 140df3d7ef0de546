#include "programs/wayland/screencopy_picture_wayland.h"

#include <wayland-client-protocol.h>

#include <cstring>

namespace {

// Where a channel sits in the 32-bit little-endian pixel word, and how wide it is.
struct PixelLayout {
    int redShift, greenShift, blueShift;
    int bits;  // 8 or 10 per colour channel
};

bool LayoutOf(uint32_t format, PixelLayout* p) {
    switch (format) {
        case WL_SHM_FORMAT_ARGB8888:
        case WL_SHM_FORMAT_XRGB8888:
            *p = {16, 8, 0, 8};
            return true;
        case WL_SHM_FORMAT_ABGR8888:
        case WL_SHM_FORMAT_XBGR8888:
            *p = {0, 8, 16, 8};
            return true;
        case WL_SHM_FORMAT_ARGB2101010:
        case WL_SHM_FORMAT_XRGB2101010:
            *p = {20, 10, 0, 10};
            return true;
        case WL_SHM_FORMAT_ABGR2101010:
        case WL_SHM_FORMAT_XBGR2101010:
            *p = {0, 10, 20, 10};
            return true;
        default:
            return false;
    }
}

// The transform swaps the sides for a quarter turn either way.
bool SwapsSides(int32_t transform) { return (transform & 1) != 0; }

}  // namespace

bool ScreencopyLayoutUsable(const ScreencopyBuffer& b) {
    PixelLayout p{};
    if (!LayoutOf(b.format, &p)) return false;
    if (b.width < 1 || b.height < 1 || b.width > 16384 || b.height > 16384) return false;
    if (int64_t{b.width} * b.height > kMaxScreencopyPixels) return false;
    if (b.transform < WL_OUTPUT_TRANSFORM_NORMAL || b.transform > WL_OUTPUT_TRANSFORM_FLIPPED_270) return false;
    return b.stride >= b.width * 4;
}

bool ScreencopyToPicture(const uint8_t* pixels, const ScreencopyBuffer& b, DesktopPicture* picture) {
    if (!pixels || !picture || !ScreencopyLayoutUsable(b)) return false;
    PixelLayout p{};
    LayoutOf(b.format, &p);
    const int32_t width = SwapsSides(b.transform) ? b.height : b.width;
    const int32_t height = SwapsSides(b.transform) ? b.width : b.height;
    picture->rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u, 255);
    picture->width = width;
    picture->height = height;
    const uint32_t mask = (1u << p.bits) - 1u;
    const bool flipped = b.transform >= WL_OUTPUT_TRANSFORM_FLIPPED;
    const int32_t turns = b.transform & 3;  // quarter turns the display applies, counter-clockwise
    uint8_t* out = picture->rgba.data();
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, out += 4) {
            // The point of the upright picture, mirrored first where the output mirrors, then found in the
            // buffer, which holds the picture turned by the output's quarter turns.
            const int32_t mx = flipped ? width - 1 - x : x;
            int32_t bx = mx, by = y;
            switch (turns) {
                case 1: bx = y; by = width - 1 - mx; break;
                case 2: bx = width - 1 - mx; by = height - 1 - y; break;
                case 3: bx = height - 1 - y; by = mx; break;
                default: break;
            }
            if (b.yInvert) by = b.height - 1 - by;
            const uint8_t* in = pixels + static_cast<size_t>(by) * static_cast<size_t>(b.stride) +
                                static_cast<size_t>(bx) * 4u;
            uint32_t word = 0;
            std::memcpy(&word, in, 4);  // little-endian, as wl_shm formats are defined
            const uint32_t r = (word >> p.redShift) & mask;
            const uint32_t g = (word >> p.greenShift) & mask;
            const uint32_t bl = (word >> p.blueShift) & mask;
            out[0] = static_cast<uint8_t>((r * 255u + mask / 2) / mask);
            out[1] = static_cast<uint8_t>((g * 255u + mask / 2) / mask);
            out[2] = static_cast<uint8_t>((bl * 255u + mask / 2) / mask);
        }
    }
    return true;
}
