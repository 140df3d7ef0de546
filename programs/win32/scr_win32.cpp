// quorvain.scr: the scene as an ordinary Windows screensaver program, for any Windows user. The module's code and
// resources are linked into this one file and driven through the same thirteen exports the screensaver host uses,
// with this program's instance handle as the module's: a user copies one file.
//
// Windows starts a screensaver with /s (full screen), /p HWND (inside the preview monitor of the Screen Saver
// settings), /c[:HWND] or nothing (the settings dialog) and, on old systems, /a (ignored); see programs/scr_args.h.

#include <windows.h>
#include <GL/gl.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "module/exports.h"
#include "programs/loop/loop.h"
#include "programs/loop/loop_win32.h"
#include "programs/win32/scr_args.h"
#include "programs/win32/scr_monitors_win32.h"
#include "programs/win32/wgl_win32.h"

namespace {

const char kWindowClass[] = "QuorvainScreensaver";
const char kTitle[] = "Quorvain Screensaver";

// Windows sends mouse moves that are none (a window appearing under a still pointer, a jittery mouse), so only a
// move this many pixels or more from where the pointer was at the start ends a full-screen run.
constexpr int kMoveTolerance = 4;
constexpr double kDefaultRefreshRate = 60.0;

struct Saver {
    SaverMode mode = SaverMode::kUnknown;
    HWND parent = nullptr;     // the preview's parent window
    bool oneMonitor = false;   // a full-screen run of one monitor of several
    RECT area{};               // that monitor, screen pixels
    HWND window = nullptr;     // our window: full screen, or the child filling the preview
    HDC dc = nullptr;          // its device context, with the OpenGL pixel format
    HGLRC context = nullptr;   // the OpenGL context the module draws with
    POINT pointerStart{};      // where the pointer was when a full-screen run began
    bool ending = false;       // input, lost activation or the parent's end asked the run to stop
    ModuleRun* run = nullptr;  // the run going on, while there is one
};

Saver g_saver;

bool FullScreen() { return g_saver.mode == SaverMode::kFullScreen; }

// Ends the module while its context is still current on a window that still exists.
void EndModuleHere() {
    if (!g_saver.run || !g_saver.context) return;
    wglMakeCurrent(g_saver.dc, g_saver.context);
    EndModule(*g_saver.run);
}

void ReleaseGl() {
    if (g_saver.context) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(g_saver.context);
        g_saver.context = nullptr;
    }
    if (g_saver.dc && g_saver.window) ReleaseDC(g_saver.window, g_saver.dc);
    g_saver.dc = nullptr;
}

// Input ends a full-screen run unless the module takes it; a preview ignores input.
void UserInput() {
    if (!FullScreen() || g_saver.ending) return;
    if (HandleInteractiveStuff()) return;
    g_saver.ending = true;
    EndEveryMonitorRun();
    // Whatever comes next (the desktop, another window) must not stay hidden behind a topmost window.
    ShowWindow(g_saver.window, SW_HIDE);
}

bool PointerMovedFar() {
    POINT now{};
    if (!GetCursorPos(&now)) return false;
    return std::abs(now.x - g_saver.pointerStart.x) >= kMoveTolerance ||
           std::abs(now.y - g_saver.pointerStart.y) >= kMoveTolerance;
}

LRESULT CALLBACK SaverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETCURSOR:
            if (FullScreen()) {
                SetCursor(nullptr);
                return TRUE;
            }
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN:
        case WM_MOUSEWHEEL:
            UserInput();
            if (FullScreen()) return 0;
            break;
        case WM_MOUSEMOVE:
            if (FullScreen() && PointerMovedFar()) UserInput();
            return 0;
        case WM_ACTIVATEAPP:
            if (wParam == FALSE) UserInput();
            break;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) UserInput();
            break;
        case WM_SYSCOMMAND:
            // A running saver is not started again, and Alt+F4 and the like end it through the input above.
            if (FullScreen() && ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_CLOSE)) return 0;
            break;
        case WM_CLOSE:
            g_saver.ending = true;
            return 0;
        case WM_ERASEBKGND:
            return 1;  // every frame paints the whole window
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_DESTROY:
            // A preview's window goes when its parent goes (the settings page closed, another saver chosen). The
            // window and its device context are still there now, so the module can be ended properly.
            g_saver.ending = true;
            EndModuleHere();
            ReleaseGl();
            g_saver.window = nullptr;
            return 0;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterSaverClass(HINSTANCE instance) {
    WNDCLASSA windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = SaverWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(100));
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassA(&windowClass) != 0;
}

// The window and its OpenGL context; the drawing size in width and height.
bool CreateSaverWindow(HINSTANCE instance, int* width, int* height) {
    if (FullScreen()) {
        // One monitor of several, or the whole virtual screen, which may start left of or above the main monitor.
        const int x = g_saver.oneMonitor ? g_saver.area.left : GetSystemMetrics(SM_XVIRTUALSCREEN);
        const int y = g_saver.oneMonitor ? g_saver.area.top : GetSystemMetrics(SM_YVIRTUALSCREEN);
        *width = g_saver.oneMonitor ? g_saver.area.right - g_saver.area.left : GetSystemMetrics(SM_CXVIRTUALSCREEN);
        *height = g_saver.oneMonitor ? g_saver.area.bottom - g_saver.area.top : GetSystemMetrics(SM_CYVIRTUALSCREEN);
        GetCursorPos(&g_saver.pointerStart);
        g_saver.window = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kWindowClass, kTitle,
                                         WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, x, y, *width, *height, nullptr,
                                         nullptr, instance, nullptr);
    } else {
        RECT client{};
        if (!GetClientRect(g_saver.parent, &client)) return false;
        *width = client.right - client.left;
        *height = client.bottom - client.top;
        g_saver.window = CreateWindowExA(0, kWindowClass, kTitle, WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0,
                                         *width, *height, g_saver.parent, nullptr, instance, nullptr);
    }
    if (!g_saver.window || *width <= 0 || *height <= 0) return false;
    g_saver.dc = GetDC(g_saver.window);
    if (!g_saver.dc || !SetGlPixelFormat(g_saver.dc) || !MakeGlContextCurrent(g_saver.dc, g_saver.context)) {
        return false;
    }
    // Of several monitors' windows the main monitor's takes the keyboard; the others show without taking it, since
    // a window losing the activation takes that for the user's doing and ends.
    const bool mainMonitor = !g_saver.oneMonitor || PtInRect(&g_saver.area, POINT{0, 0});
    ShowWindow(g_saver.window, FullScreen() && !mainMonitor ? SW_SHOWNA : SW_SHOW);
    if (FullScreen() && mainMonitor) {
        SetForegroundWindow(g_saver.window);
        SetFocus(g_saver.window);
    }
    UpdateWindow(g_saver.window);
    return true;
}

bool KeepRunning(void*, int*, int*) {
    if (!PumpMessages() || g_saver.ending || !g_saver.window) return false;
    if (MonitorRunEnded()) {
        // Another monitor's run has ended: this one leaves the screen at once too, and ends.
        g_saver.ending = true;
        ShowWindow(g_saver.window, SW_HIDE);
        return false;
    }
    return g_saver.mode != SaverMode::kPreview || IsWindow(g_saver.parent);
}

// The display's refresh rate, or 60 Hz where the system does not know it (0 and 1 mean "the hardware's default").
double RefreshRate() {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency >= 24 &&
        mode.dmDisplayFrequency <= 500) {
        return static_cast<double>(mode.dmDisplayFrequency);
    }
    return kDefaultRefreshRate;
}

// Waits for the next frame's time, handling input as it comes rather than after the wait.
void WaitUntil(void*, double deadline) {
    for (;;) {
        const double left = deadline - Now();
        if (left <= 0.0) return;
        const DWORD ms = static_cast<DWORD>(left * 1000.0);
        if (ms == 0) return;
        const HANDLE* ends = nullptr;
        const DWORD endCount = MonitorRunEndHandles(&ends);
        // Another monitor's run ending wakes this one at once, like input does.
        if (MsgWaitForMultipleObjects(endCount, ends, FALSE, ms, QS_ALLINPUT) != WAIT_OBJECT_0 + endCount) return;
        if (!PumpMessages()) {
            // The quit request must reach the loop, which ends the run.
            PostQuitMessage(0);
            return;
        }
        if (g_saver.ending) return;
    }
}

void Present(void*) { SwapBuffers(g_saver.dc); }

// The module's code is linked in: its exports are this program's own functions.
const ModuleApi kLinkedModule = {
#define QUORVAIN_LINKED_EXPORT(result, name, parameters) name,
    QUORVAIN_EXPORTS(QUORVAIN_LINKED_EXPORT)
#undef QUORVAIN_LINKED_EXPORT
};

void RunScene(HINSTANCE instance, int width, int height) {
    ModuleRun run;
    run.api = &kLinkedModule;
    run.instance = instance;
    run.window = g_saver.window;
    run.width = width;
    run.height = height;
    run.gl = WglCalls();
    // Frames keep to the display's rhythm.
    run.period = 1.0 / RefreshRate();
    run.keepRunning = KeepRunning;
    run.present = Present;
    run.waitUntil = WaitUntil;
    g_saver.run = &run;
    RunModule(run);
    g_saver.run = nullptr;
}

int RunWindowed(HINSTANCE instance) {
    if (!RegisterSaverClass(instance)) return 1;
    int width = 0;
    int height = 0;
    if (!CreateSaverWindow(instance, &width, &height)) {
        ReleaseGl();
        if (g_saver.window) DestroyWindow(g_saver.window);
        return 1;
    }
    timeBeginPeriod(1);  // waits between frames to the millisecond
    RunScene(instance, width, height);
    timeEndPeriod(1);
    ReleaseGl();
    if (g_saver.window) DestroyWindow(g_saver.window);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR arguments, int) {
    const SaverCommand command = ParseSaverCommand(arguments);
    g_saver.mode = command.mode;
    switch (command.mode) {
        case SaverMode::kSettings: {
            HWND owner = command.haveWindow ? reinterpret_cast<HWND>(static_cast<uintptr_t>(command.window))
                                            : GetForegroundWindow();
            if (owner && !IsWindow(owner)) owner = nullptr;
            DisplayDialog(owner, instance, 0);
            return 0;
        }
        case SaverMode::kFullScreen: {
            if (command.oneMonitor) {
                g_saver.oneMonitor = true;
                g_saver.area = RECT{command.left, command.top, command.left + command.width, command.top + command.height};
                WatchMonitorRun(command);
                const int status = RunWindowed(instance);
                EndEveryMonitorRun();
                return status;
            }
            if (!ClaimFullScreenRun()) return 0;
            const MonitorList monitors = ListMonitors();
            if (monitors.count <= 1) return RunWindowed(instance);
            bool coverItself = false;
            const int status = RunOnEveryMonitor(monitors, &coverItself);
            if (!coverItself) return status;
            // Covered all the same; the status still says that the monitors did not get their own programs.
            RunWindowed(instance);
            return status;
        }
        case SaverMode::kPreview:
            g_saver.parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(command.window));
            if (!IsWindow(g_saver.parent)) return 1;
            return RunWindowed(instance);
        case SaverMode::kPassword:
            return 0;
        case SaverMode::kUnknown:
            break;
    }
    return 2;
}
