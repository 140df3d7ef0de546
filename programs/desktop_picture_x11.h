#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "programs/host_functions_posix.h"

// The desktop picture the host hands the module for its floor: a picture file that stands in for the screen, or
// the screenshot a screensaver daemon saved on its window before it covered the screen.

// Decodes a picture file as the module decodes its pictures (picture/decode_posix.h: PNG, JPEG, GIF, BMP,
// WebP). False, with the reason in `why`, for a missing, unreadable or undecodable file.
bool LoadScreenPicture(const std::string& path, DesktopPicture* picture, std::string* why);

// The screenshot saved on `window` (the _SCREENSAVER_SCREENSHOT property: a pixmap of the whole screen, or of the
// monitor the window covers), cropped to the window's own rectangle on the screen; what the screenshot does not
// cover is black. False when the window carries none or it cannot be read.
bool ReadSavedScreenshot(Display* display, Window window, DesktopPicture* picture);
