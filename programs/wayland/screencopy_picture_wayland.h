#pragma once
#include <cstdint>

#include "programs/loop/host_functions_posix.h"

// Turning an output's screencopy buffer into the picture of the desktop as the user sees it on that output. The
// buffer holds the output's pixels as they go to the display: in the compositor's pixel format, possibly bottom row
// first, and rotated or mirrored by the output's transform. The picture the module takes is upright RGBA.

// The layout of one buffer as the compositor described it.
struct ScreencopyBuffer {
    uint32_t format = 0;     // a wl_shm format
    int32_t width = 0;       // pixels, as the display takes them (before the output's transform is undone)
    int32_t height = 0;
    int32_t stride = 0;      // bytes from one row to the next
    bool yInvert = false;    // rows bottom first
    int32_t transform = 0;   // the output's wl_output transform
};

// The largest picture taken: 64 megapixels and 16384 pixels a side. A bigger output gets the fallback floor.
constexpr int64_t kMaxScreencopyPixels = int64_t{1} << 26;

// Whether a buffer of this layout is one we can read: a format below, sides from 1 to 16384 within
// kMaxScreencopyPixels, and a stride that holds a row.
bool ScreencopyLayoutUsable(const ScreencopyBuffer& layout);

// Converts `pixels` (layout.stride * layout.height bytes) into `picture`: rows top first, the transform undone, so
// that a 90-degree output's picture is as tall as the output looks. Formats: ARGB8888, XRGB8888, ABGR8888,
// XBGR8888 and their 2101010 forms. False, picture untouched, for anything ScreencopyLayoutUsable refuses.
bool ScreencopyToPicture(const uint8_t* pixels, const ScreencopyBuffer& layout, DesktopPicture* picture);
