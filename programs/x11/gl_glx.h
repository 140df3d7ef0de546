#pragma once
#include <X11/Xlib.h>

#include "programs/loop/loop.h"

// The X11 host's drawing surface: a GLX window on an X display. The OpenGL library is loaded at run time with its
// symbols global, so that the module's GL calls reach the same implementation.

struct Surface {
    int width = 0;                   // drawing size, pixels; follows the window's size
    int height = 0;
    Display* display = nullptr;
    Window window = 0;               // the window we were given or made (the module's host window)
    Window drawable = 0;             // the window GL draws into: `window`, or our own child of it
    bool ownsWindow = false;         // false when `window` is someone else's (a daemon's, the root window)
    bool ownsDrawable = false;       // the drawable is a child window we made inside someone else's window
    bool gone = false;               // the window was destroyed under us
    void* glxContext = nullptr;
    Atom deleteAtom = 0;
    HostGlCalls gl{};                // the frame loop's calls, bound to the library loaded
};

// What handling the window's events found.
struct SurfaceEvents {
    bool close = false;    // the user asked to close (Esc, q, the close button) or the window was destroyed
    bool resized = false;  // the drawing size changed; Surface::width and height hold the new one
};

// With `existing` 0: a new window of the given size (fullscreen covers the screen). Otherwise that
// window, which belongs to someone else: we draw into it (or into a child of ours that follows its size when its
// visual cannot take OpenGL) and never move, map or change it. Failures are said on standard error, but for that
// window vanishing while the surface is made (Surface::gone), which is its owner ending the run.
bool CreateWindowSurface(Surface& s, int width, int height, bool fullscreen, Window existing);
void PresentSurface(Surface& s);
SurfaceEvents PumpSurfaceEvents(Surface& s);
void DestroySurface(Surface& s);

// With `quiet`, the X errors the surface ignores are not said on standard error (by default the first one is).
void SetIgnoredXErrorsQuiet(bool quiet);

