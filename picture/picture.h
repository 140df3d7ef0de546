#pragma once
#include <cstdint>

// Embedded pictures and bitmaps into OpenGL textures. Every texture name returned belongs to the caller.

namespace qv {

// One of the embedded fur skins (type "IPIC") as an RGBA texture at the picture's own size; 0 on failure.
uint32_t LoadSkinTexture(int resourceId);

// A bitmap resource as a mipmapped RGBA texture whose alpha is each pixel's brightest channel; 0 on failure.
uint32_t LoadBitmapTexture(int bitmapId);

}  // namespace qv
