/*
 * Opens a drawing surface through a GL library found at run time, then presents it, drains its
 * events and tears it down. Both ways of creating one first load a library into a shared handle
 * and fill the surface's table of GL calls; presenting and destroying look up further functions
 * through that same handle. A failed creation leaves what it had already made in the Surface, so
 * DestroySurface is to be called after failure as well as success.
 */
#include "player/gl_posix.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// GL and GLX constants the host needs; kept here so the host includes no GL header of one implementation.
constexpr int kGlxRgba = 4;
constexpr int kGlxDoubleBuffer = 5;
constexpr int kGlxDepthSize = 12;
constexpr int kGlxRedSize = 8;
constexpr int kGlxGreenSize = 9;
constexpr int kGlxBlueSize = 10;
constexpr unsigned kOsmesaRgba = 0x1908;
constexpr unsigned kGlUnsignedByte = 0x1401;

using GlxChooseVisualFn = XVisualInfo* (*)(Display*, int, int*);
using GlxCreateContextFn = void* (*)(Display*, XVisualInfo*, void*, int);
using GlxMakeCurrentFn = int (*)(Display*, unsigned long, void*);
using GlxSwapBuffersFn = void (*)(Display*, unsigned long);
using GlxDestroyContextFn = void (*)(Display*, void*);
using OsmesaCreateFn = void* (*)(unsigned, int, int, int, void*);
using OsmesaMakeCurrentFn = unsigned char (*)(void*, void*, unsigned, int, int);
using OsmesaDestroyFn = void (*)(void*);

// Set by LoadGl and searched by every Lookup, so a library loaded later redirects the lookups for
// surfaces made earlier.
void* g_glLibrary = nullptr;

// Gives null for a name the library lacks, so each result is tested before it is called.
template <typename Fn>
Fn Lookup(const char* name) {
    return reinterpret_cast<Fn>(dlsym(g_glLibrary, name));
}

// Tries the names in order up to the closing null and keeps the first library that loads.
bool LoadGl(const char* const* names) {
    for (const char* const* n = names; *n; ++n) {
        g_glLibrary = dlopen(*n, RTLD_NOW | RTLD_GLOBAL);
        if (g_glLibrary) return true;
    }
    std::fprintf(stderr, "quorvain: cannot load %s: %s\n", names[0], dlerror());
    return false;
}

bool BindGlApi(GlApi& gl) {
    gl.Viewport = Lookup<decltype(gl.Viewport)>("glViewport");
    gl.ClearColor = Lookup<decltype(gl.ClearColor)>("glClearColor");
    gl.Clear = Lookup<decltype(gl.Clear)>("glClear");
    gl.ReadPixels = Lookup<decltype(gl.ReadPixels)>("glReadPixels");
    gl.Finish = Lookup<decltype(gl.Finish)>("glFinish");
    gl.Enable = Lookup<decltype(gl.Enable)>("glEnable");
    gl.ColorMaterial = Lookup<decltype(gl.ColorMaterial)>("glColorMaterial");
    return gl.Viewport && gl.ClearColor && gl.Clear && gl.ReadPixels && gl.Finish && gl.Enable && gl.ColorMaterial;
}

}  // namespace

// With an existing window the size and fullscreen arguments go unused: the size comes from the
// window itself.
bool CreateWindowSurface(Surface& s, int width, int height, bool fullscreen, Window existing) {
    static const char* const kNames[] = {"libGL.so.1", "libGL.so", nullptr};
    if (!LoadGl(kNames) || !BindGlApi(s.gl)) return false;
    auto chooseVisual = Lookup<GlxChooseVisualFn>("glXChooseVisual");
    auto createContext = Lookup<GlxCreateContextFn>("glXCreateContext");
    auto makeCurrent = Lookup<GlxMakeCurrentFn>("glXMakeCurrent");
    if (!chooseVisual || !createContext || !makeCurrent) return false;

    s.offscreen = false;
    s.display = XOpenDisplay(nullptr);
    if (!s.display) return false;
    const int screen = DefaultScreen(s.display);
    // The first two entries are flags that stand alone; each later one is followed by its minimum
    // size in bits, and 0 ends the list.
    int attributes[] = {kGlxRgba, kGlxDoubleBuffer, kGlxDepthSize, 16, kGlxRedSize, 8, kGlxGreenSize, 8,
                        kGlxBlueSize, 8, 0};
    XVisualInfo* visual = chooseVisual(s.display, screen, attributes);
    if (!visual) return false;

    if (existing) {
        XWindowAttributes wa{};
        XGetWindowAttributes(s.display, existing, &wa);
        s.window = existing;
        s.width = wa.width;
        s.height = wa.height;
        // Key presses are not selected here, so Esc and q end the run only in a window made below.
        XSelectInput(s.display, existing, StructureNotifyMask);
    } else {
        if (fullscreen) {
            width = DisplayWidth(s.display, screen);
            height = DisplayHeight(s.display, screen);
        }
        XSetWindowAttributes wa{};
        // The chosen visual may differ from the root window's, and a window needs a colormap made
        // for its own visual.
        wa.colormap = XCreateColormap(s.display, RootWindow(s.display, screen), visual->visual, AllocNone);
        wa.event_mask = KeyPressMask | StructureNotifyMask | ExposureMask;
        // Fullscreen bypasses the window manager, which could otherwise move, shrink or decorate
        // the window.
        wa.override_redirect = fullscreen ? True : False;
        s.window = XCreateWindow(s.display, RootWindow(s.display, screen), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, visual->depth, InputOutput, visual->visual,
                                 CWColormap | CWEventMask | CWOverrideRedirect, &wa);
        s.ownsWindow = true;
        s.width = width;
        s.height = height;
        XStoreName(s.display, s.window, "Quorvain Screensaver");
        // With this protocol set, the close button sends a ClientMessage that PumpSurfaceEvents
        // recognises, instead of the window manager cutting the connection.
        s.deleteAtom = XInternAtom(s.display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(s.display, s.window, &s.deleteAtom, 1);
        XMapRaised(s.display, s.window);
        XSync(s.display, False);
    }
    s.glxContext = createContext(s.display, visual, nullptr, True);
    XFree(visual);
    if (!s.glxContext || !makeCurrent(s.display, s.window, s.glxContext)) return false;
    return true;
}

bool CreateOffscreenSurface(Surface& s, int width, int height) {
    static const char* const kNames[] = {"libOSMesa.so.8", "libOSMesa.so", nullptr};
    if (!LoadGl(kNames) || !BindGlApi(s.gl)) return false;
    auto create = Lookup<OsmesaCreateFn>("OSMesaCreateContextExt");
    auto makeCurrent = Lookup<OsmesaMakeCurrentFn>("OSMesaMakeCurrent");
    if (!create || !makeCurrent) return false;
    s.offscreen = true;
    s.width = width;
    s.height = height;
    // Four bytes per pixel: 640 by 480 takes 1,228,800 bytes. The cast makes the multiplication
    // run in size_t rather than int.
    s.buffer = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(width) * height, 4));
    s.osmesaContext = create(kOsmesaRgba, 24, 0, 0, nullptr);
    // Tested together after both attempts, so either may exist alone here; DestroySurface copes
    // with that.
    if (!s.buffer || !s.osmesaContext) return false;
    return makeCurrent(s.osmesaContext, s.buffer, kGlUnsignedByte, width, height) != 0;
}

// Offscreen there is nothing to swap; Finish waits until the drawing is complete in the buffer.
void PresentSurface(Surface& s) {
    if (s.offscreen) {
        s.gl.Finish();
        return;
    }
    if (auto swap = Lookup<GlxSwapBuffersFn>("glXSwapBuffers")) swap(s.display, s.window);
}

// XPending keeps XNextEvent from blocking, and a request to close does not stop the loop, so the
// queue is still emptied.
bool PumpSurfaceEvents(Surface& s) {
    if (s.offscreen) return true;
    bool keepGoing = true;
    while (XPending(s.display)) {
        XEvent e;
        XNextEvent(s.display, &e);
        if (e.type == KeyPress) {
            // Index 0 is the unshifted key, so Shift+Q counts as q too.
            const KeySym key = XLookupKeysym(&e.xkey, 0);
            if (key == XK_Escape || key == XK_q) keepGoing = false;
        } else if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == s.deleteAtom) {
            keepGoing = false;
        } else if (e.type == DestroyNotify && e.xdestroywindow.window == s.window) {
            keepGoing = false;
        }
    }
    return keepGoing;
}

// Takes down a partly built surface as well, by testing each piece. The order matters: the context
// goes before the buffer or window it draws into, and the connection goes last because the other X
// calls need it.
void DestroySurface(Surface& s) {
    if (s.osmesaContext) {
        if (auto destroy = Lookup<OsmesaDestroyFn>("OSMesaDestroyContext")) destroy(s.osmesaContext);
        s.osmesaContext = nullptr;
    }
    std::free(s.buffer);
    s.buffer = nullptr;
    if (s.display) {
        if (s.glxContext) {
            // A context that is still current is not really destroyed until it is released, so it
            // is released first.
            if (auto makeCurrent = Lookup<GlxMakeCurrentFn>("glXMakeCurrent")) makeCurrent(s.display, 0, nullptr);
            if (auto destroy = Lookup<GlxDestroyContextFn>("glXDestroyContext")) destroy(s.display, s.glxContext);
        }
        // A window someone else made is left standing.
        if (s.ownsWindow) XDestroyWindow(s.display, s.window);
        XCloseDisplay(s.display);
        s.display = nullptr;
    }
}
