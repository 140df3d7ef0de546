#pragma once
#include <cstddef>
#include <cstdint>

#include "picture/rgba_image.h"

// The Linux half of the picture decoder: what the system's picture services do on Windows (decode JPEG, GIF and
// BMP, stretch a picture over a bitmap of any size) done with Debian's decoders and our own bitmap reader, and
// PNG and WebP besides, the formats Linux desktops keep their wallpapers in.

namespace qv {

// The decoded picture a PictureTexture holds on Linux.
struct DecodedPicture {
    RgbaImage image;  // the picture at its own size, top row first, alpha 255
};

// Picture files larger than this are not read at all.
constexpr size_t kMaxPictureFileBytes = size_t{256} << 20;

// JPEG (baseline, progressive; arithmetic coding where the library has it), GIF (its first frame; transparent
// pixels show black, as on a freshly made bitmap), BMP, PNG or WebP (a still picture; partly transparent pixels
// show over black), told apart by their first bytes whatever the file is called. Every picture the module shows
// on Linux comes through here: a new format is a reader into an RgbaImage and one test of its first bytes in
// this function. A damaged picture (data missing or corrupt anywhere, sizes beyond the bounds) answers false and
// leaves image empty.
bool DecodePictureBytes(const uint8_t* bytes, size_t size, RgbaImage* image);

// Reads a regular file of at most kMaxPictureFileBytes and decodes it; false for anything else (missing,
// unreadable, a folder, a device or pipe, a path of 260 characters or more).
bool DecodePictureFile(const char* path, RgbaImage* image);

// Stretches the whole of source over width x height pixels with a proper resampling filter and writes them as
// opaque R, G, B, A bytes, bottom row first, as a texture takes them.
bool StretchToBottomUpRgba(const RgbaImage& source, int32_t width, int32_t height, uint8_t* rgba);

// The brightness-as-alpha texture from the bytes of a bitmap file; 0 when they are not a readable bitmap.
uint32_t BitmapTextureFromBytes(const uint8_t* bytes, size_t size);

}  // namespace qv
