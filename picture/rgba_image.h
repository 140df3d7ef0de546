#pragma once
#include <cstddef>
#include <cstdint>

// A decoded picture in memory: plain RGBA bytes, top row first, the way the decoders hand pictures over.

namespace qv {

// Decoders refuse a picture larger than this before they allocate for it: no desktop is wider or taller than
// kMaxPictureSide, and kMaxPicturePixels (256 MiB as RGBA) keeps a hostile header from taking the machine.
constexpr int32_t kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;

struct RgbaImage {
    int32_t width = 0;        // pixels
    int32_t height = 0;       // pixels
    uint8_t* rgba = nullptr;  // width * height * 4 bytes, R, G, B, A, top row first; owned (malloc), or null
};

bool PictureSizeAllowed(int64_t width, int64_t height);  // 1 .. kMaxPictureSide each, area within the bound
bool AllocateRgbaImage(RgbaImage* image, int32_t width, int32_t height);  // false (image left empty) if refused
void FreeRgbaImage(RgbaImage* image);                    // empties the image; safe to repeat

// A Windows bitmap file (BITMAPFILEHEADER onwards): 1, 4 and 8-bit palettes, RLE4 and RLE8, 16 and 32-bit with
// or without bit fields, 24-bit; bottom-up or top-down rows; the OS/2 1.x header too. Alpha is 255 everywhere (a
// bitmap's fourth channel is not shown). Every count and offset is checked against size before it is used; a
// picture that is not wholly readable answers false and leaves image empty.
bool ReadBmp(const uint8_t* bytes, size_t size, RgbaImage* image);

}  // namespace qv
