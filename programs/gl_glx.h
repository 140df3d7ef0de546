#pragma once
#include <X11/Xlib.h>

#include "programs/run_module.h"

// The host's drawing surface: a GLX window on an X display, or an OSMesa buffer in memory. The OpenGL library is
// loaded at run time with its symbols global, so that the module's GL calls reach the same implementation.

struct Surface {
    bool offscreen = true;
    int width = 0;                   // drawing size, pixels; follows the window's size
    int height = 0;
    Display* display = nullptr;      // window mode
    Window window = 0;               // window mode: the window we were given or made (the module's host window)
    Window drawable = 0;             // the window GL draws into: `window`, or our own child of it
    bool ownsWindow = false;         // false when `window` is someone else's (a daemon's, the root window)
    bool ownsDrawable = false;       // the drawable is a child window we made inside someone else's window
    bool gone = false;               // the window was destroyed under us
    void* glxContext = nullptr;
    void* osmesaContext = nullptr;   // offscreen mode
    unsigned char* buffer = nullptr; // offscreen colour buffer, RGBA
    Atom deleteAtom = 0;
    HostGlCalls gl{};                // the frame loop's calls, bound to the library loaded
    void (*finish)() = nullptr;      // glFinish
};

// What handling the window's events found.
struct SurfaceEvents {
    bool close = false;    // the user asked to close (Esc, q, the close button) or the window was destroyed
    bool resized = false;  // the drawing size changed; Surface::width and height hold the new one
};

// Window mode. With `existing` 0: a new window of the given size (fullscreen covers the screen). Otherwise that
// window, which belongs to someone else: we draw into it (or into a child of ours that follows its size when its
// visual cannot take OpenGL) and never move, map or change it. Failures are said on standard error.
bool CreateWindowSurface(Surface& s, int width, int height, bool fullscreen, Window existing);
bool CreateOffscreenSurface(Surface& s, int width, int height);
void PresentSurface(Surface& s);
SurfaceEvents PumpSurfaceEvents(Surface& s);
// The X connection's file descriptor, to wait on; -1 offscreen.
int SurfaceConnection(const Surface& s);
void DestroySurface(Surface& s);

// With `quiet`, the X errors the surface ignores are not said on standard error (by default the first one is).
void SetIgnoredXErrorsQuiet(bool quiet);

