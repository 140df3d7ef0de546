#include "platform/platform.h"

#include <windows.h>
#include <mmsystem.h>

#include "contract/host_functions.h"

namespace qv {
namespace {

// A test host fixes the seed of a run by exporting QuorvainSeedClock from its own program file (see
// contract/host_functions.h); the screensaver host exports nothing of the kind, so the module then seeds from the
// multimedia timer.
const char kSeedClockExport[] = "QuorvainSeedClock";

// Where the host window stood before it was moved out of the way, in the coordinates MoveWindow takes for it (its
// parent's client area for a child window, the screen otherwise).
struct SavedPlace {
    bool saved = false;  // a move away has been made and not yet undone
    RECT rect{};         // the window's rectangle before that move
    ScreenArea home;     // the part of the screen it showed itself on then, in screen coordinates
};
SavedPlace g_savedPlace;

// The window's rectangle in the coordinates MoveWindow takes for it.
bool PlaceOf(HWND window, RECT* rect) {
    if (!GetWindowRect(window, rect)) return false;
    HWND parent = (GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD) ? GetParent(window) : nullptr;
    if (parent) MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(rect), 2);
    return true;
}

// A window inside another program's window (a preview) hides only a corner of that program's own picture; what it
// stands for is the monitor it is on. A top-level window stands for the part of the screen it covers, on however
// many monitors that lies.
ScreenArea HomeAreaOf(HWND window, const RECT& onScreen) {
    RECT area = onScreen;
    if (GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        if (GetMonitorInfoA(MonitorFromRect(&onScreen, MONITOR_DEFAULTTOPRIMARY), &monitor)) area = monitor.rcMonitor;
    }
    ScreenArea home;
    home.left = area.left;
    home.top = area.top;
    home.width = area.right - area.left;
    home.height = area.bottom - area.top;
    return home;
}

}  // namespace

void MoveHostWindow(void* hostWindow, bool back) {
    HWND window = static_cast<HWND>(hostWindow);
    RECT rect{};
    // Without a readable rectangle there is no size to keep; a window we cannot measure is left where it is.
    const bool measured = PlaceOf(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (back) {
        // The window goes back where it was, which for a window at the screen's origin is (0, 0); one that covers
        // a virtual screen reaching left of the main monitor returns to its negative corner, not to the origin.
        if (measured && g_savedPlace.saved) {
            MoveWindow(window, g_savedPlace.rect.left, g_savedPlace.rect.top, width, height, FALSE);
        }
        g_savedPlace.saved = false;
        return;
    }
    // The top-left corner goes onto the window's own bottom-right corner, so a window that covers the screen leaves
    // it entirely; then every window on the desktop is told to repaint, and given a second to do it.
    RECT onScreen{};
    if (measured && GetWindowRect(window, &onScreen)) {
        g_savedPlace.saved = true;
        g_savedPlace.rect = rect;
        g_savedPlace.home = HomeAreaOf(window, onScreen);
        MoveWindow(window, rect.right, rect.bottom, width, height, TRUE);
    }
    InvalidateRect(nullptr, nullptr, TRUE);
    Sleep(1000);
}

bool HostWindowHomeArea(ScreenArea* area) {
    if (!g_savedPlace.saved || g_savedPlace.home.width <= 0 || g_savedPlace.home.height <= 0) return false;
    *area = g_savedPlace.home;
    return true;
}

void ShowMessageBox(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_OK); }

void PostQuitRequest() { PostQuitMessage(0); }

uint32_t MillisecondClock() {
    FARPROC found = GetProcAddress(GetModuleHandleA(nullptr), kSeedClockExport);
    if (found) return reinterpret_cast<HostFunctionType::QuorvainSeedClock>(reinterpret_cast<void*>(found))();
    return timeGetTime();
}

}  // namespace qv
