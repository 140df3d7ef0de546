/*
 * Turns an X image into packed RGBA by reading each colour's position and width from its mask,
 * then cutting that channel out of every pixel and stretching it to 8 bits. MaskBits runs once per
 * mask, and its shift and width feed ScaleChannel for each pixel.
 */
#include "picture/x_image_x11.h"

#include <X11/Xutil.h>

namespace qv {
namespace {

int MaskBits(unsigned long mask, int* shift) {
    *shift = 0;
    // An empty mask has no lowest set bit, so the search below would never find one.
    if (mask == 0) return 0;
    while (((mask >> *shift) & 1ul) == 0) ++*shift;
    int bits = 0;
    while (bits < 32 && ((mask >> (*shift + bits)) & 1ul) != 0) ++bits;
    return bits;
}

uint8_t ScaleChannel(unsigned long pixel, unsigned long mask, int shift, int bits) {
    if (bits == 0) return 0;
    const uint64_t value = (pixel & mask) >> shift;
    // The largest value the channel can hold: 5 bits give 31, so 16 becomes (16 * 255 + 15) / 31 =
    // 132, and 31 becomes 255.
    const uint64_t top = (uint64_t{1} << bits) - 1;
    return static_cast<uint8_t>((value * 255u + top / 2) / top);
}

}  // namespace

bool XImageToRgba(XImage* x, unsigned long redMask, unsigned long greenMask, unsigned long blueMask,
                  RgbaImage* image) {
    if (!AllocateRgbaImage(image, x->width, x->height)) return false;
    int rs = 0, gs = 0, bs = 0;
    const int rb = MaskBits(redMask, &rs);
    const int gb = MaskBits(greenMask, &gs);
    const int bb = MaskBits(blueMask, &bs);
    if (rb == 0 || gb == 0 || bb == 0) {
        // The pixels are already allocated here, so this failure has to release them.
        FreeRgbaImage(image);
        return false;
    }
    // Such pixels can be assembled from their bytes, sparing an XGetPixel call for each.
    const bool direct = x->bits_per_pixel == 32 && x->byte_order == LSBFirst && rb == 8 && gb == 8 && bb == 8;
    uint8_t* out = image->rgba;
    for (int y = 0; y < x->height; ++y) {
        // Rows may be padded, so each starts by bytes_per_line, not by width.
        const uint8_t* row = reinterpret_cast<const uint8_t*>(x->data) + static_cast<size_t>(y) * x->bytes_per_line;
        for (int col = 0; col < x->width; ++col, out += 4) {
            unsigned long pixel;
            if (direct) {
                const uint8_t* p = row + static_cast<size_t>(col) * 4;
                pixel = static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8) |
                        (static_cast<unsigned long>(p[2]) << 16) | (static_cast<unsigned long>(p[3]) << 24);
            } else {
                pixel = XGetPixel(x, col, y);
            }
            out[0] = ScaleChannel(pixel, redMask, rs, rb);
            out[1] = ScaleChannel(pixel, greenMask, gs, gb);
            out[2] = ScaleChannel(pixel, blueMask, bs, bb);
            out[3] = 255;
        }
    }
    return true;
}

// A request about a window that has gone only fails the question; Xlib's default would end the process.

}  // namespace qv
