#pragma once
#include <X11/Xlib.h>

#include "programs/loop/host_functions_posix.h"

// The desktop picture the X11 host hands the module for its floor: the screenshot a screensaver daemon saved on its
// window before it covered the screen.

// The screenshot saved on `window` (the _SCREENSAVER_SCREENSHOT property: a pixmap of the whole screen, or of the
// monitor the window covers), cropped to the window's own rectangle on the screen; what the screenshot does not
// cover is black. False when the window carries none or it cannot be read.
bool ReadSavedScreenshot(Display* display, Window window, DesktopPicture* picture);
