#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

// The desktop picture the host hands the module for its floor: a picture file that stands in for the screen, or
// the screenshot a screensaver daemon saved on its window before it covered the screen.

struct DesktopPicture {
    int32_t width = 0;           // pixels
    int32_t height = 0;          // pixels
    std::vector<uint8_t> rgba;   // width x height pixels, top row first, alpha 255
};

// Decodes a PNG, JPEG, GIF or BMP file (at most 16384 pixels a side). False, with the reason in `why`, for a
// missing, unreadable or undecodable file.
bool LoadScreenPicture(const std::string& path, DesktopPicture* picture, std::string* why);

// The screenshot saved on `window` (the _SCREENSAVER_SCREENSHOT property: a pixmap of the whole screen, or of the
// monitor the window covers), cropped to the window's own rectangle on the screen; what the screenshot does not
// cover is black. False when the window carries none or it cannot be read.
bool ReadSavedScreenshot(Display* display, Window window, DesktopPicture* picture);
