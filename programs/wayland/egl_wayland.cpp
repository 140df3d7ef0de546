/*
 * Sets up OpenGL drawing on Wayland surfaces in layers: libGL's calls, one EGL display with its
 * config, a context per scene, and a drawable that joins a context to a surface. OpenEglDisplay
 * must succeed before the last two, since they are made with the config and the opaque flag it
 * stores in EglDisplayState. Teardown runs the other way, drawables and contexts before the
 * display, and unbinds what is current before destroying it.
 */
#include "programs/wayland/egl_wayland.h"

#include <EGL/eglext.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "programs/loop/loop_posix.h"

namespace {

// A config with exactly 8 bits for each of red, green, blue and alpha: deeper or alpha-less ones have come out
// black on some compositors.
bool ChooseConfig(EGLDisplay display, EGLConfig* chosen) {
    // EGL takes these sizes as minimums, so a config with 16 bits a channel passes this request
    // too; only the exact comparison in the loop turns it down.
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
    // Stored before binding, so gl holds the handle even when a call turns out to be missing.
    gl.library = library;
    gl.ColorMask = reinterpret_cast<decltype(gl.ColorMask)>(dlsym(library, "glColorMask"));
    return BindHostGlCalls(library, gl.loop) && gl.ColorMask;
}

bool OpenEglDisplay(EglDisplayState& e, wl_display* display) {
    e.display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(display));
    if (e.display == EGL_NO_DISPLAY || !eglInitialize(e.display, nullptr, nullptr) ||
        !eglBindAPI(EGL_OPENGL_API) || !ChooseConfig(e.display, &e.config)) {
        // If configs came back but none was exact, no EGL call failed and this prints 0x3000,
        // EGL_SUCCESS.
        std::fprintf(stderr, "quorvain: no OpenGL on this Wayland display (EGL error 0x%x)\n", eglGetError());
        return false;
    }
    const char* extensions = eglQueryString(e.display, EGL_EXTENSIONS);
    e.presentOpaque = extensions && std::strstr(extensions, "EGL_EXT_present_opaque");
    return true;
}

void CloseEglDisplay(EglDisplayState& e) {
    if (e.display != EGL_NO_DISPLAY) {
        eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglTerminate(e.display);
    }
    e = EglDisplayState{};
}

EGLContext CreateSceneContext(const EglDisplayState& e) {
    // Nothing is shared, so one scene's textures cannot be seen from another's context. The API
    // bound in OpenEglDisplay, which EGL keeps per thread, makes this a desktop OpenGL context.
    const EGLContext context = eglCreateContext(e.display, e.config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
        std::fprintf(stderr, "quorvain: cannot make an OpenGL context (EGL error 0x%x)\n", eglGetError());
    }
    return context;
}

void DestroySceneContext(const EglDisplayState& e, EGLContext context) {
    if (context == EGL_NO_CONTEXT) return;
    // EGL puts off destroying a context while it is current, so it is unbound first.
    if (eglGetCurrentContext() == context) eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(e.display, context);
}

bool CreateDrawable(const EglDisplayState& e, EGLContext context, wl_surface* surface, int width, int height,
                    EglDrawable& d) {
    // What was made stays in d on failure, for DestroyDrawable to release.
    d.window = wl_egl_window_create(surface, width, height);
    if (d.window) {
        // Opaque where EGL can say so: the compositor then ignores what the module left in the alpha channel.
        const EGLint opaque[] = {EGL_PRESENT_OPAQUE_EXT, EGL_TRUE, EGL_NONE};
        d.surface = eglCreateWindowSurface(e.display, e.config, reinterpret_cast<EGLNativeWindowType>(d.window),
                                           e.presentOpaque ? opaque : nullptr);
    }
    // The surface is made current before the swap interval is set, because the interval applies to
    // the current surface.
    if (d.surface == EGL_NO_SURFACE || !eglMakeCurrent(e.display, d.surface, d.surface, context)) {
        std::fprintf(stderr, "quorvain: cannot draw on the Wayland surface (EGL error 0x%x)\n", eglGetError());
        return false;
    }
    // Frames are paced by the compositor's frame callbacks, which the host waits for with its other events; a
    // swap that waited on its own would hold up the input and the other outputs.
    eglSwapInterval(e.display, 0);
    return true;
}

void DestroyDrawable(const EglDisplayState& e, EglDrawable& d) {
    if (d.surface != EGL_NO_SURFACE) {
        if (eglGetCurrentSurface(EGL_DRAW) == d.surface) {
            eglMakeCurrent(e.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        // The EGL surface goes before the window it draws through.
        eglDestroySurface(e.display, d.surface);
    }
    if (d.window) wl_egl_window_destroy(d.window);
    d = EglDrawable{};
}
