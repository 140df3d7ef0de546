// quorvain_worldrun on Windows: a hidden window with a WGL context, the module's resources linked into this
// program, and the clock the module seeds its generator from.
#include <windows.h>
#include <GL/gl.h>

#include <cstdio>

#include "programs/win32/wgl_win32.h"
#include "resources/resource.h"
#include "tests/parity/worldrun.h"
#include "contract/host_functions.h"

namespace qv {
namespace {

const char kWindowClass[] = "QuorvainWorldRun";

HWND g_window = nullptr;
HDC g_dc = nullptr;
HGLRC g_context = nullptr;

bool Fail(const char* what) {
    std::fprintf(stderr, "quorvain_worldrun: %s (error %lu)\n", what, GetLastError());
    return false;
}

}  // namespace

bool OpenRunSurface(int width, int height, RunSurface& surface) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // Without the rabbit model set-up would stop at an "Error!" box that waits for someone to answer it; find out
    // first that the resources are here.
    if (!FindResourceA(instance, MAKEINTRESOURCEA(kModelResourceId), "MS3DMODEL")) {
        return Fail("the module's resources are not linked into this program");
    }
    WNDCLASSA windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassA(&windowClass)) return Fail("cannot register the window class");
    // Never shown: the run needs a context, not a picture.
    g_window = CreateWindowExA(0, kWindowClass, "quorvain_worldrun", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                               instance, nullptr);
    if (!g_window) return Fail("cannot create the window");
    g_dc = GetDC(g_window);
    if (!SetGlPixelFormat(g_dc)) {
        CloseRunSurface(surface);
        return Fail("no OpenGL pixel format");
    }
    if (!MakeGlContextCurrent(g_dc, g_context)) {
        CloseRunSurface(surface);
        return Fail("cannot make an OpenGL context current");
    }
    surface.moduleInstance = instance;
    surface.hostWindow = g_window;
    return true;
}

void CloseRunSurface(RunSurface& surface) {
    if (g_context) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(g_context);
        g_context = nullptr;
    }
    if (g_dc) ReleaseDC(g_window, g_dc);
    g_dc = nullptr;
    if (g_window) DestroyWindow(g_window);
    g_window = nullptr;
    UnregisterClassA(kWindowClass, GetModuleHandleA(nullptr));
    surface = RunSurface();
}

}  // namespace qv

// The module looks for its host's clock by this name in the program's exports; ours reads the run's seed.
extern "C" __declspec(dllexport) uint32_t QuorvainSeedClock() { return qv::g_runSeed; }
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainSeedClock);
