#include "programs/wayland/egl_wayland.h"

#include <dlfcn.h>

#include <cstdio>

#include "programs/loop/loop_posix.h"

namespace {

// A config with exactly 8 bits for each of red, green, blue and alpha: deeper or alpha-less ones have come out
// black on some compositors.
bool ChooseConfig(EGLDisplay display, EGLConfig* chosen) {
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                             EGL_GREEN_SIZE,   8,              EGL_BLUE_SIZE,       8,              EGL_ALPHA_SIZE, 8,
                             EGL_DEPTH_SIZE,   16,             EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, configs, 64, &count) || count < 1) return false;
    for (EGLint i = 0; i < count; ++i) {
        EGLint r = 0, g = 0, b = 0, a = 0;
        eglGetConfigAttrib(display, configs[i], EGL_RED_SIZE, &r);
        eglGetConfigAttrib(display, configs[i], EGL_GREEN_SIZE, &g);
        eglGetConfigAttrib(display, configs[i], EGL_BLUE_SIZE, &b);
        eglGetConfigAttrib(display, configs[i], EGL_ALPHA_SIZE, &a);
        if (r == 8 && g == 8 && b == 8 && a == 8) {
            *chosen = configs[i];
            return true;
        }
    }
    return false;
}

}  // namespace

bool LoadWaylandGl(WaylandGlCalls& gl) {
    static const char* const kNames[] = {"libGL.so.1", nullptr};
    void* library = LoadGlLibrary(kNames);
    if (!library) return false;
    gl.ColorMask = reinterpret_cast<decltype(gl.ColorMask)>(dlsym(library, "glColorMask"));
    return BindHostGlCalls(library, gl.loop) && gl.ColorMask;
}

bool CreateEglContext(EglContext& e, wl_display* display, wl_surface* surface, int width, int height) {
    e.display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(display));
    EGLConfig config = nullptr;
    if (e.display == EGL_NO_DISPLAY || !eglInitialize(e.display, nullptr, nullptr) ||
        !eglBindAPI(EGL_OPENGL_API) || !ChooseConfig(e.display, &config)) {
        std::fprintf(stderr, "quorvain: no OpenGL on this Wayland display (EGL error 0x%x)\n", eglGetError());
        return false;
    }
    e.context = eglCreateContext(e.display, config, EGL_NO_CONTEXT, nullptr);
    e.window = wl_egl_window_create(surface, width, height);
    if (e.context != EGL_NO_CONTEXT && e.window) {
        e.surface = eglCreateWindowSurface(e.display, config, reinterpret_cast<EGLNativeWindowType>(e.window), nullptr);
    }
    if (e.surface == EGL_NO_SURFACE || !eglMakeCurrent(e.display, e.surface, e.surface, e.context)) {
        std::fprintf(stderr, "quorvain: cannot draw on the Wayland surface (EGL error 0x%x)\n", eglGetError());
        return false;
    }
    // Frames are paced by the compositor's frame callbacks, which the host waits for with its other events; a
    // swap that waited on its own would hold up the input.
    eglSwapInterval(e.display, 0);
    return true;
}

void DestroyEglContext(EglContext& e) {
    if (e.display != EGL_NO_DISPLAY) {
        eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (e.surface != EGL_NO_SURFACE) eglDestroySurface(e.display, e.surface);
        if (e.context != EGL_NO_CONTEXT) eglDestroyContext(e.display, e.context);
        eglTerminate(e.display);
    }
    if (e.window) wl_egl_window_destroy(e.window);
}
