#include "platform/platform.h"

#include <windows.h>
#include <mmsystem.h>

#include "host/module_state.h"
#include "platform/host_functions.h"

namespace qv {
namespace {

// A test host fixes the seed of a run by exporting QuorvainSeedClock from its own program file (see
// platform/host_functions.h); the screensaver host exports nothing of the kind, so the module then seeds from the
// multimedia timer.
const char kSeedClockExport[] = "QuorvainSeedClock";

}  // namespace

void MoveHostWindow(bool back) {
    HWND window = static_cast<HWND>(g_engineInfo.hostWindow);
    RECT rect{};
    // Without a readable rectangle there is no size to keep; a window we cannot measure is left where it is.
    const bool measured = GetWindowRect(window, &rect) != FALSE;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (back) {
        if (measured) MoveWindow(window, 0, 0, width, height, FALSE);
        return;
    }
    // The top-left corner goes onto the window's own bottom-right corner, so a window that covers the screen leaves
    // it entirely; then every window on the desktop is told to repaint, and given a second to do it.
    if (measured) MoveWindow(window, rect.right, rect.bottom, width, height, TRUE);
    InvalidateRect(nullptr, nullptr, TRUE);
    Sleep(1000);
}

void ShowMessageBox(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_OK); }

void PostQuitRequest() { PostQuitMessage(0); }

uint32_t MillisecondClock() {
    FARPROC found = GetProcAddress(GetModuleHandleA(nullptr), kSeedClockExport);
    if (found) return reinterpret_cast<HostFunctionType::QuorvainSeedClock>(reinterpret_cast<void*>(found))();
    return timeGetTime();
}

}  // namespace qv
