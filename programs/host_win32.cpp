// Our Windows host for the screensaver module, for tests and for trying the module out: a window with a WGL
// OpenGL context, the module loaded with LoadLibraryA and its thirteen exports found by name, and a run driven
// through them the way the screensaver host does, with a real message loop that a posted quit ends.
//
// With --report it tells on standard output what a test needs to see: the module's identity answers, each
// SetupStuff answer, and for every DrawStuff where the window stood and whether the module drew. Message boxes
// are then answered by the host itself (and reported), so a run never waits for a person.

#include <windows.h>
#include <GL/gl.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "contract/module_api.h"
#include "programs/options.h"
#include "programs/run_module.h"
#include "programs/run_module_win32.h"
#include "programs/wgl_win32.h"
#include "contract/host_functions.h"

namespace {

struct Options {
    RunOptions run;             // the options every host takes
    bool report = false;        // test mode: report to standard output, answer message boxes
    bool hostInstance = false;  // hand the module this program's instance instead of its own
    int pressButton = IDOK;     // --report: the button that answers a dialog other than a message box
};

struct Window {
    HWND handle = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
};

const char kWindowClass[] = "QuorvainHostWindow";
const char kTitle[] = "Quorvain Screensaver";
const char kProgram[] = "quorvain_host";

Options g_options;
bool g_quitSeen = false;     // the message loop took a WM_QUIT
bool g_userClosed = false;   // ... which the person at the window asked for
HHOOK g_boxHook = nullptr;
bool g_inDisplayDialog = false;     // DisplayDialog is running
bool g_settingsDialogSeen = false;  // ... and its dialog has opened

void PrintHelp() {
    std::printf(
        "Usage: quorvain_host [options]\n"
        "Runs the Quorvain Screensaver module in a window.\n\n"
        "%s"
        "  --size WxH        window size in pixels (default 1024x768)\n"
        "  --frame-rate N    every frame advances 1/N seconds (default: the real time between frames)\n"
        "%s%s"
        "  --report          report the module's answers and every frame on standard output; message boxes are\n"
        "                    answered by the host and reported\n"
        "  --press ok|cancel with --report, how other dialogs (the settings) are answered (default ok)\n"
        "  --instance host   hand the module this program's instance, where its resources are not found\n"
        "%s\n"
        "Esc or closing the window ends a run. The exit status is 3 when the module asked to end it.\n",
        kModuleOptionHelp, kRunOptionHelp, kConfigOptionHelp, kHelpOptionHelp);
}

// 0: parsed; 1: --help was shown; 2: bad options.
int ParseOptions(const CommandLine& line, Options& o) {
    return ParseCommandLine(line, o.run, PrintHelp, [&](int& i) {
        const std::string a = line.argv[i];
        const char* v = nullptr;
        if (a == "--report") {
            o.report = true;
        } else if (a == "--press") {
            if (!(v = OptionValue(line, i, "--press"))) return OptionResult::kBad;
            const std::string which = v;
            if (which != "ok" && which != "cancel") return OptionResult::kBad;
            o.pressButton = which == "ok" ? IDOK : IDCANCEL;
        } else if (a == "--instance") {
            if (!(v = OptionValue(line, i, "--instance"))) return OptionResult::kBad;
            const std::string which = v;
            if (which != "host" && which != "module") return OptionResult::kBad;
            o.hostInstance = which == "host";
        } else {
            return OptionResult::kNotMine;
        }
        return OptionResult::kTaken;
    });
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_KEYDOWN:
            if (wParam != VK_ESCAPE) return 0;
            [[fallthrough]];
        case WM_CLOSE:
            // The window and its context stay until the module has been ended.
            g_userClosed = true;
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

void DestroyGlWindow(Window& w) {
    if (w.context) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(w.context);
    }
    if (w.dc) ReleaseDC(w.handle, w.dc);
    if (w.handle && IsWindow(w.handle)) DestroyWindow(w.handle);
    w = Window();
}

void PrintQuoted(const char* label, const char* text) {
    std::printf(" %s=\"", label);
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\') std::putchar('\\');
        std::putchar(*c == '\n' ? ' ' : *c);
    }
    std::putchar('"');
}

// In a test run nobody is there to answer a box. The host reads each system dialog as it opens, reports it and
// answers it: the settings dialog (the first dialog DisplayDialog opens) with OK or Cancel as --press says, any
// other box with its first button. A button's own style tells whether the box shows it, as the box is not on the
// screen yet when it is activated.
LRESULT CALLBACK AnswerBoxes(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wParam);
        char className[32] = {};
        GetClassNameA(box, className, sizeof className);
        if (std::strcmp(className, "#32770") == 0) {
            char caption[256] = {};
            char text[1024] = {};
            GetWindowTextA(box, caption, sizeof caption);
            const bool messageBox = !(g_inDisplayDialog && !g_settingsDialogSeen);
            if (!messageBox) g_settingsDialogSeen = true;
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // a message box's text
            int buttons = 0;
            int firstButton = 0;
            for (int id = IDOK; id <= IDCONTINUE; ++id) {
                HWND button = GetDlgItem(box, id);
                if (button && (GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE)) {
                    ++buttons;
                    if (!firstButton) firstButton = id;
                }
            }
            const int pressed = messageBox ? (firstButton ? firstButton : IDOK) : g_options.pressButton;
            std::printf(messageBox ? "messagebox" : "dialog");
            PrintQuoted("caption", caption);
            if (messageBox) PrintQuoted("text", text);
            std::printf(" buttons=%d owner=%d pressed=%d\n", buttons, GetWindow(box, GW_OWNER) != nullptr ? 1 : 0,
                        pressed);
            std::fflush(stdout);
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(pressed, BN_CLICKED), 0);
        }
    }
    return CallNextHookEx(g_boxHook, code, wParam, lParam);
}

void ReportWindow(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    std::printf(" window=%ld,%ld size=%ldx%ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void ReportIdentity(const ModuleApi& api) {
    char name[256];
    char registry[256];
    std::memset(name, 0x7f, sizeof name);
    std::memset(registry, 0x7f, sizeof registry);
    const uint32_t nameBytes = api.GetModuleName(name);
    const uint32_t registryBytes = api.GetRegistryPath(registry);
    name[sizeof name - 1] = registry[sizeof registry - 1] = '\0';
    // Whether the byte count covers the terminator and nothing more.
    const bool nameEnds = nameBytes > 0 && nameBytes < sizeof name && name[nameBytes - 1] == '\0' &&
                          static_cast<unsigned char>(name[nameBytes]) == 0x7f;
    const bool registryEnds = registryBytes > 0 && registryBytes < sizeof registry &&
                              registry[registryBytes - 1] == '\0' &&
                              static_cast<unsigned char>(registry[registryBytes]) == 0x7f;
    std::printf("identity");
    PrintQuoted("name", name);
    std::printf(" nameBytes=%u nameTerminated=%d", nameBytes, nameEnds ? 1 : 0);
    PrintQuoted("registry", registry);
    std::printf(" registryBytes=%u registryTerminated=%d", registryBytes, registryEnds ? 1 : 0);
    std::printf(" version=%.17g type=%d flags=%d interactive=%d\n", api.GetModuleVersion(), api.GetModuleType(),
                api.GetModuleFlags(), api.HandleInteractiveStuff() ? 1 : 0);
}

// The module's frame begins by switching texturing on and setting the viewport; a frame it skipped leaves the
// markers the host set before DrawStuff.
void MarkBeforeFrame() {
    glDisable(GL_TEXTURE_2D);
    glViewport(0, 0, 1, 1);
}

bool FrameDrew(int width, int height) {
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    return glIsEnabled(GL_TEXTURE_2D) && viewport[2] == width && viewport[3] == height;
}

// What the frame loop hands back to this host.
struct WindowRun {
    Window* window = nullptr;
};

bool KeepRunning(void*, int*, int*) {
    if (PumpMessages()) return true;
    g_quitSeen = true;
    return false;
}

void SetupAnswered(void* host, int call, bool done) {
    if (!g_options.report) return;
    std::printf("setup call=%d result=%d", call, done ? 1 : 0);
    ReportWindow(static_cast<WindowRun*>(host)->window->handle);
    std::printf("\n");
}

void BeforeUpdate(void*, long) {
    if (g_options.report) MarkBeforeFrame();
}

void AfterDraw(void* host, long frame, int width, int height) {
    if (!g_options.report) return;
    std::printf("frame index=%ld drew=%d", frame, FrameDrew(width, height) ? 1 : 0);
    ReportWindow(static_cast<WindowRun*>(host)->window->handle);
    std::printf("\n");
}

void Present(void* host) { SwapBuffers(static_cast<WindowRun*>(host)->window->dc); }

int Run(const ModuleApi& api, HMODULE module, Window& w) {
    const Options& o = g_options;
    const RunOptions& run = o.run;
    WindowRun host;
    host.window = &w;
    ModuleRun moduleRun;
    moduleRun.api = &api;
    moduleRun.instance = o.hostInstance ? GetModuleHandleA(nullptr) : module;
    moduleRun.window = w.handle;
    moduleRun.width = run.width;
    moduleRun.height = run.height;
    moduleRun.gl = WglCalls();
    moduleRun.frames = run.frames;
    moduleRun.fixedStep = run.fps > 0.0 ? 1.0 / run.fps : 0.0;
    moduleRun.chores.outDir = run.outDir;
    moduleRun.chores.every = run.every;
    moduleRun.chores.program = kProgram;
    moduleRun.host = &host;
    moduleRun.keepRunning = KeepRunning;
    moduleRun.setupAnswered = SetupAnswered;
    moduleRun.beforeUpdate = BeforeUpdate;
    moduleRun.afterDraw = AfterDraw;
    moduleRun.present = Present;
    RunModule(moduleRun);
    if (o.report) std::printf("setup after end result=%d\n", api.SetupStuff() ? 1 : 0);

    const bool moduleQuit = g_quitSeen && !g_userClosed;
    PrintFrameTimeLine(kProgram, moduleRun, moduleQuit);
    PrintFramesWritten(moduleRun.chores);
    if (moduleRun.chores.unwritten > 0) return 1;
    return moduleQuit ? 3 : 0;
}

}  // namespace

// The clock the module seeds its random generator from: the given seed makes a run repeatable.
extern "C" __declspec(dllexport) uint32_t QuorvainSeedClock() {
    return g_options.run.haveSeed ? static_cast<uint32_t>(g_options.run.seed) : timeGetTime();
}
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainSeedClock);

int main(int argc, char** argv) {
    Options& o = g_options;
    RunOptions& run = o.run;
    const int parsed = ParseOptions(CommandLine{argc, argv, kProgram}, o);
    if (parsed != 0) return parsed == 1 ? 0 : 2;
    if (run.modulePath.empty()) run.modulePath = DefaultModulePath();
    if (!run.outDir.empty() && !PrepareOutFolder(&run.outDir, kProgram)) return 2;

    HMODULE module = LoadLibraryA(run.modulePath.c_str());
    if (!module) {
        std::fprintf(stderr, "quorvain_host: cannot load %s (error %lu)\n", run.modulePath.c_str(), GetLastError());
        return 1;
    }
    ModuleApi api{};
    auto lookup = [module](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
    if (!ResolveModule(lookup, kProgram, api)) {
        FreeLibrary(module);
        return 1;
    }
    if (o.report) {
        std::printf("screen=%dx%d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        ReportIdentity(api);
        g_boxHook = SetWindowsHookExA(WH_CBT, AnswerBoxes, nullptr, GetCurrentThreadId());
    }

    int status = 0;
    if (run.config) {
        g_inDisplayDialog = true;
        const int32_t result = api.DisplayDialog(nullptr, module, 0);
        g_inDisplayDialog = false;
        std::printf("dialog result=%d\n", result);
    } else {
        Window window;
        if (!CreateGlWindow(window, run.width, run.height)) {
            std::fprintf(stderr, "quorvain_host: cannot create the OpenGL window (error %lu)\n", GetLastError());
            DestroyGlWindow(window);
            FreeLibrary(module);
            return 1;
        }
        status = Run(api, module, window);
        DestroyGlWindow(window);
    }
    if (g_boxHook) UnhookWindowsHookEx(g_boxHook);
    std::fflush(stdout);
    FreeLibrary(module);
    return status;
}
