#pragma once
#include <cstdint>

// picture/: every picture the module shows, decoded (picture files, embedded pictures and bitmaps) and made into
// OpenGL textures, and the floor: the screen grab, the desktop's wallpaper, a picture folder's picture.
//
// Embedded pictures and bitmaps into OpenGL textures. Every texture name returned belongs to the caller.

namespace qv {

// One of the embedded fur skins (type "IPIC") as an RGBA texture at the picture's own size; 0 on failure.
uint32_t LoadSkinTexture(int resourceId);

// A bitmap resource as a mipmapped RGBA texture whose alpha is each pixel's brightest channel; 0 on failure.
uint32_t LoadBitmapTexture(int bitmapId);

}  // namespace qv
