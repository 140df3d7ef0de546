#include "platform/platform.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <time.h>

#include <cstdint>
#include <cstdio>

#include "host/module_state.h"
#include "platform/host_functions.h"

// On Linux the host program stands in for the parts of Win32 the module's contract leans on: MessageBoxA,
// PostQuitMessage and timeGetTime, borrowed as platform/host_functions.h describes.

namespace qv {
namespace {

template <typename Fn>
Fn HostFunction(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

void PauseMilliseconds(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

}  // namespace

void MoveHostWindow(bool back) {
    const Window window = static_cast<Window>(reinterpret_cast<uintptr_t>(g_engineInfo.hostWindow));
    Display* display = window ? XOpenDisplay(nullptr) : nullptr;
    if (display) {
        Window root = 0;
        Window child = 0;
        int x = 0, y = 0, screenX = 0, screenY = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) &&
            XTranslateCoordinates(display, window, root, 0, 0, &screenX, &screenY, &child)) {
            if (back) {
                XMoveWindow(display, window, 0, 0);
            } else {
                XMoveWindow(display, window, screenX + static_cast<int>(width), screenY + static_cast<int>(height));
            }
            XSync(display, False);
        }
        XCloseDisplay(display);
    }
    // The X server has every uncovered window repaint itself; like on Windows, give them a second to do so.
    if (!back) PauseMilliseconds(1000);
}

void ShowMessageBox(const char* text, const char* caption) {
    std::fprintf(stderr, "%s %s\n", caption, text);
    std::fflush(stderr);
    if (auto box = HostFunction<HostFunctionType::MessageBoxA>("MessageBoxA")) box(nullptr, text, caption, 0);
}

void PostQuitRequest() {
    if (auto quit = HostFunction<HostFunctionType::PostQuitMessage>("PostQuitMessage")) quit(0);
}

uint32_t MillisecondClock() {
    if (auto clock = HostFunction<HostFunctionType::timeGetTime>("timeGetTime")) return clock();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace qv
