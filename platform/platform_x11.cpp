#include "platform/platform.h"

#include <X11/Xlib.h>
#include <time.h>

#include <cstdint>

#include "platform/borrow_posix.h"
#include "platform/x_errors_x11.h"

// The host's window on an X display: moving it aside for a photograph of the desktop and back, and the trap that
// turns a refused X request into a plain failure.

namespace qv {
namespace {

void PauseMilliseconds(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

// Where the window's top-level (the window itself, or the frame a window manager put around it) stood before
// the window was moved away; a move request names that corner, so moving it back asks for the same place.
bool g_movedAway = false;
int g_homeX = 0;
int g_homeY = 0;
ScreenArea g_homeArea;  // the part of the screen the window covered before it was moved away

bool TopLevelPosition(Display* display, Window window, int* x, int* y) {
    Window current = window;
    for (;;) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        if (parent == 0 || parent == root) break;
        current = parent;
    }
    Window root = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    return XGetGeometry(display, current, &root, x, y, &width, &height, &border, &depth) != 0;
}

bool g_xRequestRefused = false;

int NoteXError(Display*, XErrorEvent*) {
    g_xRequestRefused = true;
    return 0;
}

}  // namespace

XErrorTrap BeginXErrorTrap(Display* display) {
    XSync(display, False);
    g_xRequestRefused = false;
    XErrorTrap trap;
    trap.display = display;
    trap.previous = XSetErrorHandler(NoteXError);
    return trap;
}

bool EndXErrorTrap(const XErrorTrap& trap) {
    XSync(trap.display, False);
    XSetErrorHandler(trap.previous);
    return !g_xRequestRefused;
}

void MoveHostWindow(void* hostWindow, bool back) {
    // Someone else's window (a screensaver daemon's, a preview) is never moved, and nothing needs to repaint.
    // Nor is the window of a host that speaks for the screen, whose window is not an X window.
    int32_t screenWidth = 0, screenHeight = 0;
    if (HostWindowIsForeign() || HostScreenSize(&screenWidth, &screenHeight)) return;
    const Window window = static_cast<Window>(reinterpret_cast<uintptr_t>(hostWindow));
    Display* display = window ? XOpenDisplay(nullptr) : nullptr;
    if (display) {
        // A window that has gone, or a request the server refuses, only means the window is not moved.
        const XErrorTrap trap = BeginXErrorTrap(display);
        Window root = 0;
        Window child = 0;
        int x = 0, y = 0, screenX = 0, screenY = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (back) {
            // Back to where it stood before it was moved away; a window never moved away stays where it is.
            if (g_movedAway) XMoveWindow(display, window, g_homeX, g_homeY);
            g_movedAway = false;
        } else if (XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) &&
                   XTranslateCoordinates(display, window, root, 0, 0, &screenX, &screenY, &child) &&
                   TopLevelPosition(display, window, &g_homeX, &g_homeY)) {
            XMoveWindow(display, window, screenX + static_cast<int>(width), screenY + static_cast<int>(height));
            g_movedAway = true;
            g_homeArea.left = screenX;
            g_homeArea.top = screenY;
            g_homeArea.width = static_cast<int32_t>(width);
            g_homeArea.height = static_cast<int32_t>(height);
        }
        EndXErrorTrap(trap);
        XCloseDisplay(display);
    }
    // The X server has every uncovered window repaint itself; like on Windows, give them a second to do so.
    // Where nothing moved (no window, or none we could measure) there is nothing to wait for.
    if (!back && g_movedAway) PauseMilliseconds(1000);
}

bool HostWindowHomeArea(ScreenArea* area) {
    if (!g_movedAway || g_homeArea.width <= 0 || g_homeArea.height <= 0) return false;
    *area = g_homeArea;
    return true;
}

}  // namespace qv
