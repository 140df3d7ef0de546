#pragma once
#include <X11/Xlib.h>

// The host's drawing surface: a GLX window on an X display, or an OSMesa buffer in memory. The OpenGL library is
// loaded at run time with its symbols global, so that the module's GL calls reach the same implementation.

struct GlApi {
    void (*Viewport)(int, int, int, int);
    void (*ClearColor)(float, float, float, float);
    void (*Clear)(unsigned);
    void (*ReadPixels)(int, int, int, int, unsigned, unsigned, void*);
    void (*Finish)();
    void (*Enable)(unsigned);
    void (*ColorMaterial)(unsigned, unsigned);
};

struct Surface {
    bool offscreen = true;
    int width = 0;
    int height = 0;
    Display* display = nullptr;  // window mode
    Window window = 0;           // window mode: the window drawn into
    bool ownsWindow = false;     // false when drawing into a window someone else made
    void* glxContext = nullptr;
    void* osmesaContext = nullptr;  // offscreen mode
    unsigned char* buffer = nullptr;  // offscreen colour buffer, RGBA
    Atom deleteAtom = 0;
    GlApi gl{};
};

// Window mode: a new window of the given size (fullscreen covers the screen), or an existing window.
bool CreateWindowSurface(Surface& s, int width, int height, bool fullscreen, Window existing);
bool CreateOffscreenSurface(Surface& s, int width, int height);
void PresentSurface(Surface& s);
// Handles pending window events; false when the user asked to close (Esc, q, the window's close button).
bool PumpSurfaceEvents(Surface& s);
void DestroySurface(Surface& s);
