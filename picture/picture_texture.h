#pragma once
#include <cstddef>
#include <cstdint>

// The working object that turns one decoded picture into an RGBA texture. A loader makes one, runs it through
// decode -> measure -> (size possibly overridden) -> render -> convert -> upload, keeps the texture name and
// releases the rest. The decoder and the drawing surface are the platform's; each platform's picture file
// defines DecodedPicture and these operations.

namespace qv {

struct DecodedPicture;  // the platform decoder's picture (an IPicture reference on Windows, pixels elsewhere)

struct PictureTexture {
    DecodedPicture* picture = nullptr;  // the decoded picture, owned; null when none is held
    int32_t himetricWidth = 0;          // the picture's width in HIMETRIC units (0.01 mm)
    int32_t himetricHeight = 0;         // the picture's height in HIMETRIC units (0.01 mm)
    int32_t pixelWidth = 0;             // width of the rendered bitmap and of the texture, pixels
    int32_t pixelHeight = 0;            // height of the rendered bitmap and of the texture, pixels
    void* memoryDC = nullptr;           // the memory device context holding the bitmap while rendering (Windows)
    void* dib = nullptr;                // the rendered bitmap (a DIB section on Windows, its pixel block elsewhere)
    uint8_t* pixels = nullptr;          // the bitmap's pixels, 4 bytes each, bottom row first; valid while dib is
    uint32_t textureName = 0;           // the texture made by UploadTexture; 0 until then

    bool LoadFromResource(int resourceId);  // an embedded "IPIC" picture; measures it
    bool LoadFromPath(const char* path);    // a picture file of at most 259 characters; does not measure
    void MeasurePixels();                   // the four size fields from the picture (all 0 without one)
    bool RenderToDib();                     // the whole picture stretched over pixelWidth x pixelHeight, as BGRA
    void ConvertToRgba();                   // BGRA to RGBA, alpha 255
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

// Turns count BGRA pixels into RGBA in place and makes them opaque.
void BgraToOpaqueRgba(uint8_t* pixels, size_t count);

// A texture of W x H RGBA pixels (bottom row first) with linear filters and no mipmaps, as pictures and grabs are
// uploaded; a grab's texture also names its wrap mode (repeat, OpenGL's default) outright.
uint32_t UploadLinearTexture(int32_t width, int32_t height, const uint8_t* rgba);
uint32_t UploadGrabTexture(int32_t width, int32_t height, const uint8_t* rgba);

// Side of a screen-grab texture: the smallest power of two not below the screen side, then at most maxSize.
// 0 for a side or maximum that is not positive.
int32_t GrabTextureSide(int32_t screenSide, int32_t maxSize);

}  // namespace qv
