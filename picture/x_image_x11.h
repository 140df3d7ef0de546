#pragma once
#include <X11/Xlib.h>

#include "picture/rgba_image.h"

// X server pixels as a picture: the one conversion of an X image to RGBA on Linux, for the module's photograph
// of the screen and the host's copy of a daemon's saved screenshot alike.

namespace qv {

// Copies a true-colour X image into image (allocated here; top row first, alpha 255), each channel scaled from
// its mask's bits to 8 with rounding. The masks are the visual's: an image of a pixmap carries none of its own.
// False, image empty, when a mask is empty or the image is beyond the picture bounds.
bool XImageToRgba(XImage* x, unsigned long redMask, unsigned long greenMask, unsigned long blueMask,
                  RgbaImage* image);

}  // namespace qv
