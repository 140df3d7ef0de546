#pragma once
#include <EGL/egl.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include "programs/loop/loop.h"

// OpenGL on a Wayland surface through EGL. The module's GL calls bind to libGL, loaded here with its symbols
// global, as in the X11 host.

struct WaylandGlCalls {
    HostGlCalls loop;  // the frame loop's
    void (*ColorMask)(unsigned char, unsigned char, unsigned char, unsigned char) = nullptr;
};

struct EglContext {
    wl_egl_window* window = nullptr;  // the surface's drawing, sized in pixels
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
};

// Loads libGL and binds the calls: false after saying why on standard error.
bool LoadWaylandGl(WaylandGlCalls& gl);

// A context current on `surface`, drawn at width x height pixels; false after saying why on standard error.
// Swaps do not wait for the display: the host paces its frames by the compositor's frame callbacks.
bool CreateEglContext(EglContext& e, wl_display* display, wl_surface* surface, int width, int height);

void DestroyEglContext(EglContext& e);
