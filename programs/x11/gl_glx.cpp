/*
 * Puts OpenGL frames on an X window through GLX entry points looked up in a libGL loaded at run
 * time. CreateWindowSurface loads the library, connects to the display, settles on a window and a
 * visual, and makes a context current. After that the frame loop alternates PumpSurfaceEvents,
 * which keeps the size and the end of the window up to date in Surface, with PresentSurface.
 * DestroySurface undoes whatever was reached, also after a failed creation. The library handle,
 * the swap function and the error flags are shared by the whole process, not kept per Surface.
 */
#include "programs/x11/gl_glx.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "programs/loop/loop_posix.h"

namespace {

// GL and GLX constants the host needs; kept here so the host includes no GL header of one implementation.
constexpr int kGlxUseGl = 1;
constexpr int kGlxRgba = 4;
constexpr int kGlxDoubleBuffer = 5;
constexpr int kGlxDepthSize = 12;
constexpr int kGlxRedSize = 8;
constexpr int kGlxGreenSize = 9;
constexpr int kGlxBlueSize = 10;

using GlxChooseVisualFn = XVisualInfo* (*)(Display*, int, int*);
using GlxGetConfigFn = int (*)(Display*, XVisualInfo*, int, int*);
using GlxCreateContextFn = void* (*)(Display*, XVisualInfo*, void*, int);
using GlxMakeCurrentFn = int (*)(Display*, unsigned long, void*);
using GlxSwapBuffersFn = void (*)(Display*, unsigned long);
using GlxDestroyContextFn = void (*)(Display*, void*);

void* g_glLibrary = nullptr;
// Set by CreateWindowSurface and called by PresentSurface without a null check, so presenting
// needs a successful creation first.
GlxSwapBuffersFn g_swapBuffers = nullptr;
// Once set it stays set: one report for the whole process, whatever the number of surfaces.
bool g_xErrorReported = false;
bool g_xErrorsQuiet = false;

template <typename Fn>
Fn Lookup(const char* name) {
    // Null when the library lacks the name, which callers test. The cast checks nothing: Fn has to
    // match the real signature.
    return reinterpret_cast<Fn>(dlsym(g_glLibrary, name));
}

// libGL, with the frame loop's calls bound to it.
bool LoadGl(Surface& s) {
    static const char* const kNames[] = {"libGL.so.1", "libGL.so", nullptr};
    g_glLibrary = LoadGlLibrary(kNames);
    return g_glLibrary && BindHostGlCalls(g_glLibrary, s.gl);
}

// A screensaver runs in windows that others own and may destroy at any moment; a request about such a window
// failing is expected, and Xlib's default (ending the process) is never what we want. The first one is said, so
// that a real fault still shows in the daemon's log.
int NoteXError(Display* display, XErrorEvent* e) {
    // An error met while quiet does not use up the single report.
    if (!g_xErrorReported && !g_xErrorsQuiet) {
        char text[128] = {};
        XGetErrorText(display, e->error_code, text, sizeof text);
        std::fprintf(stderr, "quorvain: X error ignored: %s (request %d.%d, resource 0x%lx)\n", text,
                     e->request_code, e->minor_code, e->resourceid);
        g_xErrorReported = true;
    }
    // Xlib ignores this value; returning at all is what lets the process go on.
    return 0;
}

// Xlib ends the process if this handler returns. _Exit leaves at once, without running exit
// handlers or static destructors that might still use the dead connection.
int ConnectionLost(Display*) {
    std::fprintf(stderr, "quorvain: the connection to the X server was lost\n");
    std::_Exit(1);
}

// A visual we can draw into with OpenGL as the module needs it: RGBA, double-buffered, with a depth buffer.
bool VisualTakesGl(Display* display, XVisualInfo* visual) {
    // glXGetConfig returns 0 on success, so each value is looked at only after its own call
    // succeeded.
    auto getConfig = Lookup<GlxGetConfigFn>("glXGetConfig");
    int useGl = 0, rgba = 0, doubleBuffer = 0, depth = 0;
    return getConfig && getConfig(display, visual, kGlxUseGl, &useGl) == 0 && useGl &&
           getConfig(display, visual, kGlxRgba, &rgba) == 0 && rgba &&
           getConfig(display, visual, kGlxDoubleBuffer, &doubleBuffer) == 0 && doubleBuffer &&
           getConfig(display, visual, kGlxDepthSize, &depth) == 0 && depth > 0;
}

// The visual's description looked up by id, or null. The caller releases it with XFree.
XVisualInfo* WindowVisual(Display* display, const XWindowAttributes& wa) {
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(wa.visual);
    int count = 0;
    return XGetVisualInfo(display, VisualIDMask, &wanted, &count);
}

// Colormap and border pixel are set explicitly because the visual may differ from the parent's,
// and the inherited defaults would then make the server refuse the window with BadMatch. The id
// comes back at once; a refusal arrives later, through NoteXError.
Window MakeWindow(Display* display, Window parent, XVisualInfo* visual, int width, int height, long events,
                  bool overrideRedirect) {
    XSetWindowAttributes wa{};
    wa.colormap = XCreateColormap(display, parent, visual->visual, AllocNone);
    wa.event_mask = events;
    wa.override_redirect = overrideRedirect ? True : False;
    wa.border_pixel = 0;
    wa.background_pixel = 0;
    return XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                         visual->depth, InputOutput, visual->visual,
                         CWColormap | CWEventMask | CWOverrideRedirect | CWBorderPixel | CWBackPixel, &wa);
}

}  // namespace

void SetIgnoredXErrorsQuiet(bool quiet) { g_xErrorsQuiet = quiet; }

bool CreateWindowSurface(Surface& s, int width, int height, bool fullscreen, Window existing) {
    if (!LoadGl(s)) return false;
    auto chooseVisual = Lookup<GlxChooseVisualFn>("glXChooseVisual");
    auto createContext = Lookup<GlxCreateContextFn>("glXCreateContext");
    auto makeCurrent = Lookup<GlxMakeCurrentFn>("glXMakeCurrent");
    g_swapBuffers = Lookup<GlxSwapBuffersFn>("glXSwapBuffers");
    if (!chooseVisual || !createContext || !makeCurrent || !g_swapBuffers) return false;

    s.display = XOpenDisplay(nullptr);
    if (!s.display) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "quorvain: cannot open the display %s\n", name ? name : "(DISPLAY is not set)");
        return false;
    }
    // Installed before `existing` is first touched: if that window is already destroyed, Xlib's
    // default handler would end the process at the attribute query below.
    XSetErrorHandler(NoteXError);
    XSetIOErrorHandler(ConnectionLost);
    const int screen = DefaultScreen(s.display);
    // A list ended by 0: the first two entries are flags that stand alone, the others are each
    // followed by a minimum, 16 bits of depth and 8 for each colour.
    int attributes[] = {kGlxRgba, kGlxDoubleBuffer, kGlxDepthSize, 16, kGlxRedSize, 8, kGlxGreenSize, 8,
                        kGlxBlueSize, 8, 0};
    XVisualInfo* visual = nullptr;

    if (existing) {
        XWindowAttributes wa{};
        if (!XGetWindowAttributes(s.display, existing, &wa)) {
            std::fprintf(stderr, "quorvain: there is no window 0x%lx to draw in\n", existing);
            return false;
        }
        s.window = existing;
        s.width = wa.width;
        s.height = wa.height;
        // Its size and its end are all we follow; what else happens to it is its owner's business.
        XSelectInput(s.display, existing, StructureNotifyMask);
        visual = WindowVisual(s.display, wa);
        if (visual && VisualTakesGl(s.display, visual)) {
            s.drawable = existing;
        } else {
            // The owner chose a visual OpenGL cannot draw in: draw in a child of ours that covers the window.
            if (visual) XFree(visual);
            // Chosen on the screen of the owner's window, which need not be the default one, since
            // a child lives on its parent's screen.
            visual = chooseVisual(s.display, XScreenNumberOfScreen(wa.screen), attributes);
            if (!visual) {
                std::fprintf(stderr, "quorvain: the display offers no OpenGL visual\n");
                return false;
            }
            s.drawable = MakeWindow(s.display, existing, visual, wa.width, wa.height, StructureNotifyMask, false);
            // Makes PumpSurfaceEvents resize the child along with its parent, and DestroySurface
            // remove it.
            s.ownsDrawable = true;
            XMapWindow(s.display, s.drawable);
        }
    } else {
        visual = chooseVisual(s.display, screen, attributes);
        if (!visual) {
            std::fprintf(stderr, "quorvain: the display offers no OpenGL visual\n");
            return false;
        }
        if (fullscreen) {
            width = DisplayWidth(s.display, screen);
            height = DisplayHeight(s.display, screen);
        }
        s.window = MakeWindow(s.display, RootWindow(s.display, screen), visual, width, height,
                              KeyPressMask | StructureNotifyMask | ExposureMask, fullscreen);
        s.drawable = s.window;
        s.ownsWindow = true;
        s.width = width;
        s.height = height;
        XStoreName(s.display, s.window, "Quorvain Screensaver");
        // With this protocol registered, the window manager's close button sends a ClientMessage,
        // which PumpSurfaceEvents recognises by this atom, instead of cutting the connection.
        s.deleteAtom = XInternAtom(s.display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(s.display, s.window, &s.deleteAtom, 1);
        XMapRaised(s.display, s.window);
    }
    // Waits until the server has handled the requests so far, so the window exists, or its error
    // has been noted, before GLX uses it. False keeps queued events for PumpSurfaceEvents.
    XSync(s.display, False);
    s.glxContext = createContext(s.display, visual, nullptr, True);
    // Needed only up to here, and freed before the check so that both outcomes release it.
    XFree(visual);
    if (!s.glxContext || !makeCurrent(s.display, s.drawable, s.glxContext)) {
        // A daemon that ends its hack as it starts takes the window away under it: nothing to say then.
        XWindowAttributes still{};
        if (existing && !XGetWindowAttributes(s.display, existing, &still)) {
            // Keeps DestroySurface from destroying windows that went with the owner's.
            s.gone = true;
            return false;
        }
        std::fprintf(stderr, "quorvain: cannot draw with OpenGL in window 0x%lx\n", s.drawable);
        return false;
    }
    return true;
}

void PresentSurface(Surface& s) {
    if (!s.gone) g_swapBuffers(s.display, s.drawable);
}

SurfaceEvents PumpSurfaceEvents(Surface& s) {
    SurfaceEvents result;
    // XPending also flushes our buffered requests, and XNextEvent cannot block while it reports
    // events. One call drains the queue, and a flag once set stays set in the result.
    while (XPending(s.display)) {
        XEvent e;
        XNextEvent(s.display, &e);
        if (e.type == KeyPress) {
            // Index 0 is the key without modifiers, so Shift+Q closes as q does.
            const KeySym key = XLookupKeysym(&e.xkey, 0);
            if (key == XK_Escape || key == XK_q) result.close = true;
        } else if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == s.deleteAtom) {
            result.close = true;
        } else if (e.type == DestroyNotify &&
                   (e.xdestroywindow.window == s.window || e.xdestroywindow.window == s.drawable)) {
            s.gone = true;
            result.close = true;
        } else if (e.type == ConfigureNotify && e.xconfigure.window == s.window &&
                   (e.xconfigure.width != s.width || e.xconfigure.height != s.height)) {
            // Moves send ConfigureNotify too, hence the size comparison. If an 800x600 window
            // becomes 1024x768, the new size is stored, our child, if there is one, is resized to
            // match, and `resized` is reported; a mere move changes nothing.
            s.width = e.xconfigure.width;
            s.height = e.xconfigure.height;
            if (s.ownsDrawable) {
                XResizeWindow(s.display, s.drawable, static_cast<unsigned>(s.width), static_cast<unsigned>(s.height));
            }
            result.resized = true;
        }
    }
    return result;
}

// Everything here needs the connection, so it closes last; the null display then makes a second
// call do nothing.
void DestroySurface(Surface& s) {
    if (s.display) {
        if (s.glxContext) {
            // A context that is still current is only marked for destruction, so it is released
            // first.
            if (auto makeCurrent = Lookup<GlxMakeCurrentFn>("glXMakeCurrent")) makeCurrent(s.display, 0, nullptr);
            if (auto destroy = Lookup<GlxDestroyContextFn>("glXDestroyContext")) destroy(s.display, s.glxContext);
        }
        // Someone else's window has neither ownership flag set and is left alone.
        if (!s.gone && s.ownsDrawable) XDestroyWindow(s.display, s.drawable);
        if (!s.gone && s.ownsWindow) XDestroyWindow(s.display, s.window);
        XCloseDisplay(s.display);
        s.display = nullptr;
    }
}
