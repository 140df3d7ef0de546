#pragma once
#include <EGL/egl.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include "programs/loop/loop.h"

// OpenGL on Wayland surfaces through EGL: one EGL display for the connection, and for each output's scene a
// context of its own (the scene's textures and state) drawing on whichever surface covers the output now. A scene
// keeps its context when its surface changes, as when the saver becomes the lock. The module's GL calls bind to
// libGL, loaded here with its symbols global, as in the X11 host.

struct WaylandGlCalls {
    HostGlCalls loop;  // the frame loop's
    void (*ColorMask)(unsigned char, unsigned char, unsigned char, unsigned char) = nullptr;
    void* library = nullptr;  // libGL's handle, for the other calls a host binds
};

struct EglDisplayState {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    bool presentOpaque = false;  // surfaces are shown opaque whatever their alpha (EGL_EXT_present_opaque)
};

// What a scene draws on: the surface's drawing, sized in pixels, and its EGL surface.
struct EglDrawable {
    wl_egl_window* window = nullptr;
    EGLSurface surface = EGL_NO_SURFACE;
};

// Loads libGL and binds the calls: false after saying why on standard error.
bool LoadWaylandGl(WaylandGlCalls& gl);

// The connection's EGL display: false after saying why on standard error.
bool OpenEglDisplay(EglDisplayState& e, wl_display* display);
void CloseEglDisplay(EglDisplayState& e);

// A scene's context: EGL_NO_CONTEXT after saying why on standard error.
EGLContext CreateSceneContext(const EglDisplayState& e);
void DestroySceneContext(const EglDisplayState& e, EGLContext context);

// `surface` drawn at width x height pixels, with `context` made current on it; false after saying why on standard
// error. Swaps do not wait for the display: the host paces its frames by the compositor's frame callbacks.
bool CreateDrawable(const EglDisplayState& e, EGLContext context, wl_surface* surface, int width, int height,
                    EglDrawable& d);
void DestroyDrawable(const EglDisplayState& e, EglDrawable& d);
