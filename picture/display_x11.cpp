/*
 * Two independent queries, each on a connection it opens and closes itself, so they share no
 * state. One checks the root window's visual and size, fetches its pixels inside an error trap and
 * converts them to RGBA. The other finds the host's window through GLX, maps its centre to root
 * coordinates and matches that against RandR's monitors, then reads the current workspace. Its
 * defaults stand wherever a step yields nothing.
 */
#include "picture/display_posix.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>

#include <string>

#include "picture/x_image_x11.h"
#include "platform/x_errors_x11.h"

// Everything the floor asks an X server: a photograph of the screen and the monitor the host's window is on.

namespace qv {
namespace {

// Xlib's default handler ends the process on a protocol error; with this one the failing call just
// reports failure to its caller.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool PhotographRootWindow(RgbaImage* image) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool taken = false;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, root, &attributes) && attributes.visual &&
        (attributes.visual->c_class == TrueColor || attributes.visual->c_class == DirectColor) &&
        PictureSizeAllowed(attributes.width, attributes.height)) {
        // A request the server refuses only fails the grab.
        const XErrorTrap trap = BeginXErrorTrap(display);
        XImage* x = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        const bool accepted = EndXErrorTrap(trap);
        if (x) {
            taken = accepted && x->width == attributes.width && x->height == attributes.height &&
                    XImageToRgba(x, x->red_mask, x->green_mask, x->blue_mask, image);
            XDestroyImage(x);
        }
    }
    XCloseDisplay(display);
    return taken;
}

MonitorPlace CurrentMonitor(int* width, int* height) {
    MonitorPlace place;
    place.xfceNames = {"monitor0"};
    *width = 1920;
    *height = 1080;
    using CurrentDisplayFn = Display* (*)();
    using CurrentDrawableFn = XID (*)();
    // Looked up at run time among the libraries already loaded, so a process without GLX gets null
    // here and keeps the defaults.
    const auto currentDisplay = reinterpret_cast<CurrentDisplayFn>(dlsym(RTLD_DEFAULT, "glXGetCurrentDisplay"));
    const auto currentDrawable = reinterpret_cast<CurrentDrawableFn>(dlsym(RTLD_DEFAULT, "glXGetCurrentDrawable"));
    Display* hostDisplay = currentDisplay ? currentDisplay() : nullptr;
    const Window window = currentDrawable ? currentDrawable() : 0;
    // Window ids are valid across the whole server, so the host's window can be queried from this
    // second connection.
    Display* display = hostDisplay && window ? XOpenDisplay(DisplayString(hostDisplay)) : nullptr;
    if (!display) return place;
    XErrorHandler previous = XSetErrorHandler(IgnoreXError);
    const Window root = DefaultRootWindow(display);
    XWindowAttributes wa{};
    int x = 0, y = 0;
    Window child = 0;
    int eventBase = 0, errorBase = 0;
    int count = 0;
    XRRMonitorInfo* monitors = nullptr;
    // The centre decides for a window that straddles monitors: 800 pixels wide at x 1800, it has
    // its centre at 2200, on a monitor that starts at 1920.
    if (XGetWindowAttributes(display, window, &wa) &&
        XTranslateCoordinates(display, window, root, wa.width / 2, wa.height / 2, &x, &y, &child) &&
        XRRQueryExtension(display, &eventBase, &errorBase)) {
        monitors = XRRGetMonitors(display, root, True, &count);
    }
    int primaryIndex = 0;
    for (int i = 0; i < count; ++i) {
        if (monitors[i].primary) primaryIndex = i;
    }
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        // The far edges are exclusive: with a 1920 wide monitor at 0, x 1919 is inside and 1920
        // belongs to its neighbour.
        if (x < m.x || y < m.y || x >= m.x + m.width || y >= m.y + m.height) continue;
        place.xfceNames.clear();
        if (char* name = XGetAtomName(display, m.name)) {
            place.xfceNames.push_back(std::string("monitor") + name);
            XFree(name);
        }
        place.xfceNames.push_back("monitor" + std::to_string(i));
        // Plasma numbers the primary monitor 0 and the others after it.
        place.plasmaScreen = i == primaryIndex ? 0 : (i < primaryIndex ? i + 1 : i);
        *width = m.width;
        *height = m.height;
        break;
    }
    if (monitors) XRRFreeMonitors(monitors);
    // The workspace shown now, as window managers announce it.
    const Atom current = XInternAtom(display, "_NET_CURRENT_DESKTOP", True);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (current && XGetWindowProperty(display, root, current, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                      &after, &data) == Success && data && format == 32 && items == 1) {
        // Xlib returns format 32 items as longs, even where a long has 64 bits.
        const unsigned long desktop = *reinterpret_cast<unsigned long*>(data);
        if (desktop < 1024) place.workspace = static_cast<int>(desktop);
    }
    if (data) XFree(data);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return place;
}

}  // namespace qv
