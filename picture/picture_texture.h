#pragma once
#include <cstddef>
#include <cstdint>

// The working object that turns one decoded picture into an RGBA texture. A loader makes one, runs it through
// decode -> measure -> (size possibly overridden) -> render -> upload, keeps the texture name and releases the
// rest. Each platform's picture file defines DecodedPicture and these operations: on Linux a picture is decoded
// into an RgbaImage (picture/decode_posix.h, the one place that tells formats apart) and stretched by a resampler;
// on Windows the system's picture object decodes it and renders itself at any size.

namespace qv {

struct DecodedPicture;  // the platform decoder's picture: an RgbaImage on Linux, a picture object on Windows

struct PictureTexture {
    DecodedPicture* picture = nullptr;  // the decoded picture, owned; null when none is held
    int32_t pixelWidth = 0;             // width the picture is rendered at, and of the texture, pixels
    int32_t pixelHeight = 0;            // height the picture is rendered at, and of the texture, pixels
    void* bitmap = nullptr;             // what holds the rendered pixels, owned: a DIB section on Windows, the
                                        // pixel block itself elsewhere
    uint8_t* pixels = nullptr;          // the rendered picture: opaque RGBA, bottom row first; valid while bitmap is
    uint32_t textureName = 0;           // the texture made by UploadTexture; 0 until then

    bool LoadFromResource(int resourceId);  // an embedded "IPIC" picture; measures it
    bool LoadFromPath(const char* path);    // a picture file of at most 259 characters; does not measure
    void MeasurePixels();                   // the picture's own size in pixels (0 x 0 without one)
    bool Render();                          // the whole picture stretched over pixelWidth x pixelHeight
    void UploadTexture();                   // textureName from pixels (linear filters, no mipmaps); frees the bitmap
    void Release();                         // drops the picture, the sizes and any bitmap left; safe to repeat
};

// Upload of a finished RGBA buffer (bottom row first) for the brightness-as-alpha bitmaps: clamped, mipmapped
// with linear filtering, or a single linear level when the mipmap build reports an error. The builder is
// gluBuild2DMipmaps unless a test stands in for it.
using MipmapBuilder = int (*)(unsigned target, int internalFormat, int width, int height, unsigned format,
                              unsigned type, const void* data);
uint32_t UploadBrightnessTexture(int32_t width, int32_t height, const uint8_t* rgba, MipmapBuilder build = nullptr);

// Brightness as alpha: the largest of the three colour bytes.
inline uint8_t BrightnessAlpha(uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t rg = r > g ? r : g;
    return rg > b ? rg : b;
}

// Turns count BGRA pixels (what Windows bitmaps hold) into RGBA in place and makes them opaque.
void BgraToOpaqueRgba(uint8_t* pixels, size_t count);

// A texture of W x H RGBA pixels (bottom row first) with linear filters and no mipmaps, as pictures and grabs are
// uploaded; a grab's texture also names its wrap mode (repeat, OpenGL's default) outright.
uint32_t UploadLinearTexture(int32_t width, int32_t height, const uint8_t* rgba);
uint32_t UploadGrabTexture(int32_t width, int32_t height, const uint8_t* rgba);

// Side of a screen-grab texture: the smallest power of two not below the screen side, then at most maxSize.
// 0 for a side or maximum that is not positive.
int32_t GrabTextureSide(int32_t screenSide, int32_t maxSize);

}  // namespace qv
