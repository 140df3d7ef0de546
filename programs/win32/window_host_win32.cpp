/*
 * Loads the saver module and either opens its settings dialog or runs it in an OpenGL window, then
 * turns the outcome into an exit status. RunWindowHost completes the options, opens the module and
 * hands a window to RunInWindow, whose ModuleRun carries small callbacks that forward to the
 * host's optional hooks. The callbacks get the window through the run's host pointer, but find the
 * hooks through the global g_host. The window is made after the module is opened and destroyed
 * before it is closed.
 */
#include "programs/win32/window_host_win32.h"

#include <GL/gl.h>
#include <mmsystem.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "contract/host_functions.h"
#include "programs/loop/loop.h"
#include "programs/loop/loop_win32.h"
#include "programs/win32/wgl_win32.h"

namespace {

// May be only partly filled after a failed set-up: each member stays null until its step succeeds,
// and DestroyGlWindow tests them one by one.
struct Window {
    HWND handle = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
};

const char kWindowClass[] = "QuorvainHostWindow";
const char kTitle[] = "Quorvain Screensaver";

// Global because the exported seed clock takes no parameters and the hooks are looked up here; it
// must point to a live WindowHost while the module runs.
const WindowHost* g_host = nullptr;
bool g_quitSeen = false;    // the message loop took a WM_QUIT
bool g_userClosed = false;  // ... which the person at the window asked for

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_KEYDOWN:
            if (wParam != VK_ESCAPE) return 0;
            [[fallthrough]];
        case WM_CLOSE:
            // The window and its context stay until the module has been ended.
            g_userClosed = true;
            // The quit makes PumpMessages fail in KeepRunning, so the loop ends there and not
            // inside this handler.
            PostQuitMessage(0);
            return 0;
        case WM_ERASEBKGND:
            return 1;  // every frame paints the whole window
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool CreateGlWindow(Window& w, int width, int height) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    // The window keeps one private device context, so the pixel format set on it and the HDC in
    // Window stay valid for the whole run.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassA(&windowClass)) return false;
    // A borderless top-level window at the screen origin, as a screensaver's own window is.
    w.handle = CreateWindowExA(0, kWindowClass, kTitle, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0,
                               0, width, height, nullptr, nullptr, instance, nullptr);
    if (!w.handle) return false;
    w.dc = GetDC(w.handle);
    if (!SetGlPixelFormat(w.dc) || !MakeGlContextCurrent(w.dc, w.context)) return false;
    ShowWindow(w.handle, SW_SHOW);
    UpdateWindow(w.handle);
    return true;
}

// Undoes the set-up in reverse: the context must not be current when it is deleted, and the device
// context goes back while its window still exists. Resetting w makes a second call harmless.
void DestroyGlWindow(Window& w) {
    if (w.context) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(w.context);
    }
    if (w.dc) ReleaseDC(w.handle, w.dc);
    if (w.handle && IsWindow(w.handle)) DestroyWindow(w.handle);
    w = Window();
}

bool KeepRunning(void*, int*, int*) {
    if (PumpMessages()) return true;
    g_quitSeen = true;
    return false;
}

void SetupAnswered(void* window, int call, bool done) {
    if (g_host->setupAnswered) g_host->setupAnswered(static_cast<Window*>(window)->handle, call, done);
}

void BeforeUpdate(void*, long) {
    if (g_host->beforeUpdate) g_host->beforeUpdate();
}

void AfterDraw(void* window, long frame, int width, int height) {
    if (g_host->afterDraw) g_host->afterDraw(static_cast<Window*>(window)->handle, frame, width, height);
}

void Present(void* window) { SwapBuffers(static_cast<Window*>(window)->dc); }

int RunInWindow(const WindowHost& host, const ModuleApi& api, HMODULE module, Window& w) {
    const RunOptions& run = host.run;
    ModuleRun moduleRun;
    moduleRun.api = &api;
    moduleRun.instance = host.instance ? host.instance : module;
    moduleRun.window = w.handle;
    moduleRun.width = run.width;
    moduleRun.height = run.height;
    moduleRun.gl = WglCalls();
    moduleRun.frames = run.frames;
    // A given rate becomes seconds per frame, so 25 fps gives 0.04; a rate of zero or less gives
    // 0.0, which also avoids dividing by zero.
    moduleRun.fixedStep = run.fps > 0.0 ? 1.0 / run.fps : 0.0;
    moduleRun.chores.outDir = run.outDir;
    moduleRun.chores.every = run.every;
    moduleRun.chores.program = host.program;
    moduleRun.host = &w;
    moduleRun.keepRunning = KeepRunning;
    moduleRun.setupAnswered = SetupAnswered;
    moduleRun.beforeUpdate = BeforeUpdate;
    moduleRun.afterDraw = AfterDraw;
    moduleRun.present = Present;
    RunModule(moduleRun);
    if (host.ended) host.ended(api);

    // Escape or closing the window sets both flags, so this is false and the status can be 0; a
    // WM_QUIT posted by anything else sets only g_quitSeen and leads to 3. Unwritten frames are
    // tested first, so their status 1 wins over 3.
    const bool moduleQuit = g_quitSeen && !g_userClosed;
    PrintFrameTimeLine(host.program, moduleRun, moduleQuit);
    PrintFramesWritten(moduleRun.chores);
    if (moduleRun.chores.unwritten > 0) return 1;
    return moduleQuit ? 3 : 0;
}

}  // namespace

// The clock the module seeds its random generator from: the given seed makes a run repeatable.
extern "C" __declspec(dllexport) uint32_t QuorvainSeedClock() {
    return g_host && g_host->run.haveSeed ? static_cast<uint32_t>(g_host->run.seed) : timeGetTime();
}
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainSeedClock);

int RunWindowHost(const WindowHost& host) {
    g_host = &host;
    // The caller's host is const, so the default module path and the prepared folder go into a
    // copy, and g_host moves to that copy before the module is opened.
    RunOptions run = host.run;
    if (run.modulePath.empty()) run.modulePath = DefaultModulePath();
    // A relative folder is named now, against the folder the run started in.
    if (!run.outDir.empty() && !PrepareOutFolder(&run.outDir, host.program)) return 2;
    WindowHost named = host;
    named.run = run;
    g_host = &named;

    ModuleApi api{};
    void* module = OpenModule(run.modulePath, host.program, api);
    if (!module) return 1;
    if (host.loaded) host.loaded(api);

    int status = 0;
    if (run.config) {
        // The dialog's result is only printed; the status stays 0 whatever it is.
        const int32_t result = api.DisplayDialog(nullptr, module, 0);
        std::printf("dialog result=%d\n", result);
    } else {
        Window window;
        if (CreateGlWindow(window, run.width, run.height)) {
            status = RunInWindow(named, api, static_cast<HMODULE>(module), window);
        } else {
            std::fprintf(stderr, "%s: cannot create the OpenGL window (error %lu)\n", host.program, GetLastError());
            status = 1;
        }
        // Also runs after a failed CreateGlWindow, to release whatever part of the window was
        // made, and comes after the message so that clean-up calls cannot change the reported
        // error.
        DestroyGlWindow(window);
    }
    std::fflush(stdout);
    CloseModule(module);
    g_host = nullptr;
    return status;
}
