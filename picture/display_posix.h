#pragma once
#include "picture/rgba_image.h"
#include "picture/wallpaper_posix.h"

// What the floor learns from the display the module draws on when the host hands it nothing better: the screen as
// it looks now and the monitor the host's window is on. The names need no display system; the display's own file
// answers them (display_x11.cpp, the X server's, where each question opens a connection of its own and closes it
// again).

namespace qv {

// What the root window of the display we run on shows right now; false without a display, for a visual that is
// not true colour or a screen beyond the picture bounds.
bool PhotographRootWindow(RgbaImage* image);

// The monitor of the window we draw into (the current OpenGL drawable, the host's window), by RandR's monitors,
// and its size in pixels. The questions go over a connection of our own: RandR hooks itself into every connection
// it is used on, and the host's would call into it after the module, and RandR with it, is gone. Without a
// display: the first monitor, 1920 x 1080.
MonitorPlace CurrentMonitor(int* width, int* height);

}  // namespace qv
