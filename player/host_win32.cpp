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

#include "player/png_writer.h"

namespace {

struct Options {
    std::string modulePath;     // empty: quorvain.glim beside this program
    int width = 1024;           // window size, pixels
    int height = 768;
    double fps = 0.0;           // > 0: every frame advances 1/fps seconds; 0: frames advance by the real time
    long frames = -1;           // stop after this many frames; -1 runs until asked to stop
    std::string outDir;         // write PNG frames here
    long every = 1;             // write every K-th frame
    bool haveSeed = false;
    uint32_t seed = 0;          // what the module's clock reads when it seeds its random generator
    bool config = false;        // open the settings dialog instead of running
    bool report = false;        // test mode: report to standard output, answer message boxes
    bool hostInstance = false;  // hand the module this program's instance instead of its own
    int pressButton = IDOK;     // --report: the button that answers a dialog other than a message box
};

struct ModuleApi {
    void (*SetEngineInfo)(char, int32_t, int32_t, int32_t, int32_t, void*, uint32_t, void*, int32_t);
    void (*SetModuleFont)(const uint32_t*);
    bool (*SetupStuff)();
    bool (*UpdateStuff)(double);
    void (*DrawStuff)();
    void (*EndStuff)();
    bool (*HandleInteractiveStuff)();
    int32_t (*DisplayDialog)(void*, void*, uint32_t);
    uint32_t (*GetModuleName)(char*);
    double (*GetModuleVersion)();
    int32_t (*GetModuleType)();
    int32_t (*GetModuleFlags)();
    uint32_t (*GetRegistryPath)(char*);
};

struct Window {
    HWND handle = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;
};

const char kWindowClass[] = "QuorvainHostWindow";
const char kTitle[] = "Quorvain Screensaver";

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
        "  --module PATH     the module to load (default: quorvain.glim beside this program)\n"
        "  --size WxH        window size in pixels (default 1024x768)\n"
        "  --fps N           every frame advances 1/N seconds (default: the real time between frames)\n"
        "  --frames N        stop after N frames\n"
        "  --out DIR         write frames as PNG files into DIR\n"
        "  --every K         with --out, write every K-th frame (default 1)\n"
        "  --seed N          seed the module's random generator with N (repeatable runs)\n"
        "  --config          open the settings dialog\n"
        "  --report          report the module's answers and every frame on standard output; message boxes are\n"
        "                    answered by the host and reported\n"
        "  --press ok|cancel with --report, how other dialogs (the settings) are answered (default ok)\n"
        "  --instance host   hand the module this program's instance, where its resources are not found\n"
        "  --help            this text\n\n"
        "Esc or closing the window ends a run. The exit status is 3 when the module asked to end it.\n");
}

bool ParseSize(const char* text, int& w, int& h) {
    return std::sscanf(text, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384;
}

// 0: parsed; 1: --help was shown; 2: bad options.
int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "quorvain_host: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            PrintHelp();
            return 1;
        } else if (a == "--module") {
            if (!(v = value("--module"))) return 2;
            o.modulePath = v;
        } else if (a == "--size") {
            if (!(v = value("--size")) || !ParseSize(v, o.width, o.height)) return 2;
        } else if (a == "--fps") {
            if (!(v = value("--fps"))) return 2;
            o.fps = std::atof(v);
            if (!(o.fps > 0.0 && o.fps <= 10000.0)) return 2;
        } else if (a == "--frames") {
            if (!(v = value("--frames"))) return 2;
            o.frames = std::atol(v);
        } else if (a == "--out") {
            if (!(v = value("--out"))) return 2;
            o.outDir = v;
        } else if (a == "--every") {
            if (!(v = value("--every"))) return 2;
            o.every = std::max(1L, std::atol(v));
        } else if (a == "--seed") {
            if (!(v = value("--seed"))) return 2;
            o.seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
            o.haveSeed = true;
        } else if (a == "--config") {
            o.config = true;
        } else if (a == "--report") {
            o.report = true;
        } else if (a == "--press") {
            if (!(v = value("--press"))) return 2;
            const std::string which = v;
            if (which != "ok" && which != "cancel") return 2;
            o.pressButton = which == "ok" ? IDOK : IDCANCEL;
        } else if (a == "--instance") {
            if (!(v = value("--instance"))) return 2;
            const std::string which = v;
            if (which != "host" && which != "module") return 2;
            o.hostInstance = which == "host";
        } else {
            std::fprintf(stderr, "quorvain_host: unknown option %s (try --help)\n", a.c_str());
            return 2;
        }
    }
    return 0;
}

std::string DefaultModulePath() {
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self) return "quorvain.glim";
    std::string path(self, n);
    const size_t slash = path.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "quorvain.glim";
}

template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!fn) std::fprintf(stderr, "quorvain_host: the module lacks %s\n", name);
    return fn != nullptr;
}

bool ResolveModule(HMODULE m, ModuleApi& api) {
    return Resolve(m, "SetEngineInfo", api.SetEngineInfo) & Resolve(m, "SetModuleFont", api.SetModuleFont) &
           Resolve(m, "SetupStuff", api.SetupStuff) & Resolve(m, "UpdateStuff", api.UpdateStuff) &
           Resolve(m, "DrawStuff", api.DrawStuff) & Resolve(m, "EndStuff", api.EndStuff) &
           Resolve(m, "HandleInteractiveStuff", api.HandleInteractiveStuff) &
           Resolve(m, "DisplayDialog", api.DisplayDialog) & Resolve(m, "GetModuleName", api.GetModuleName) &
           Resolve(m, "GetModuleVersion", api.GetModuleVersion) & Resolve(m, "GetModuleType", api.GetModuleType) &
           Resolve(m, "GetModuleFlags", api.GetModuleFlags) & Resolve(m, "GetRegistryPath", api.GetRegistryPath);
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
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.cDepthBits = 24;
    format.iLayerType = PFD_MAIN_PLANE;
    const int chosen = ChoosePixelFormat(w.dc, &format);
    if (chosen == 0 || !SetPixelFormat(w.dc, chosen, &format)) return false;
    w.context = wglCreateContext(w.dc);
    if (!w.context || !wglMakeCurrent(w.dc, w.context)) return false;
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

// Handles the waiting messages; false once a quit message has been taken.
bool PumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            g_quitSeen = true;
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return true;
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

double Seconds(LARGE_INTEGER t, LARGE_INTEGER frequency) {
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Now() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER t;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t);
    return Seconds(t, frequency);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

int Run(const ModuleApi& api, HMODULE module, Window& w) {
    const Options& o = g_options;
    HINSTANCE instance = o.hostInstance ? GetModuleHandleA(nullptr) : module;
    api.SetEngineInfo(0, 0, 0, o.width, o.height, instance, 0, w.handle, 0);
    uint32_t font[96];
    for (uint32_t i = 0; i < 96; ++i) font[i] = i;
    api.SetModuleFont(font);

    // Like the screensaver host, the context takes the current colour as the lit material: the module colours
    // its footprints and sparkles that way and sets no material of its own.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);

    const double setupStart = Now();
    bool running = true;
    int setupCalls = 0;
    for (;;) {
        const bool done = api.SetupStuff();
        ++setupCalls;
        if (o.report) {
            std::printf("setup call=%d result=%d", setupCalls, done ? 1 : 0);
            ReportWindow(w.handle);
            std::printf("\n");
        }
        if (done) break;
        if (!PumpMessages()) {
            running = false;
            break;
        }
    }
    const double setupSeconds = Now() - setupStart;

    std::vector<double> frameSeconds;
    if (o.frames > 0) frameSeconds.reserve(static_cast<size_t>(o.frames));
    std::vector<unsigned char> pixels(static_cast<size_t>(o.width) * o.height * 4);
    long frame = 0;
    double last = Now();
    while (running && (o.frames < 0 || frame < o.frames)) {
        if (!PumpMessages()) break;
        const double start = Now();
        const double dt = o.fps > 0.0 ? 1.0 / o.fps : std::min(0.25, start - last);
        last = start;
        glViewport(0, 0, o.width, o.height);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (o.report) MarkBeforeFrame();
        api.UpdateStuff(dt);
        api.DrawStuff();
        if (o.report) {
            std::printf("frame index=%ld drew=%d", frame, FrameDrew(o.width, o.height) ? 1 : 0);
            ReportWindow(w.handle);
            std::printf("\n");
        }
        if (!o.outDir.empty() && frame % o.every == 0) {
            glReadBuffer(GL_BACK);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, o.width, o.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            char name[64];
            std::snprintf(name, sizeof name, "\\frame%05ld.png", frame);
            if (!WritePng(o.outDir + name, o.width, o.height, pixels.data()))
                std::fprintf(stderr, "quorvain_host: cannot write %s%s\n", o.outDir.c_str(), name);
        }
        SwapBuffers(w.dc);
        frameSeconds.push_back(Now() - start);
        ++frame;
    }
    api.EndStuff();
    if (o.report) std::printf("setup after end result=%d\n", api.SetupStuff() ? 1 : 0);

    double total = 0.0;
    for (double s : frameSeconds) total += s;
    const double mean = frameSeconds.empty() ? 0.0 : total / static_cast<double>(frameSeconds.size());
    std::printf("quorvain_host: %ld frames, set-up %.1f ms, frame mean %.2f ms, p99 %.2f ms%s\n", frame,
                setupSeconds * 1000.0, mean * 1000.0, Percentile(frameSeconds, 0.99) * 1000.0,
                g_quitSeen && !g_userClosed ? " (the module asked to quit)" : "");
    if (!o.outDir.empty()) std::printf("quorvain_host: frames written to %s\n", o.outDir.c_str());
    return g_quitSeen && !g_userClosed ? 3 : 0;
}

}  // namespace

// The clock the module seeds its random generator from: the given seed makes a run repeatable.
extern "C" __declspec(dllexport) DWORD QuorvainSeedClock() {
    return g_options.haveSeed ? static_cast<DWORD>(g_options.seed) : timeGetTime();
}

int main(int argc, char** argv) {
    Options& o = g_options;
    const int parsed = ParseOptions(argc, argv, o);
    if (parsed != 0) return parsed == 1 ? 0 : 2;
    if (o.modulePath.empty()) o.modulePath = DefaultModulePath();
    if (!o.outDir.empty()) CreateDirectoryA(o.outDir.c_str(), nullptr);

    HMODULE module = LoadLibraryA(o.modulePath.c_str());
    if (!module) {
        std::fprintf(stderr, "quorvain_host: cannot load %s (error %lu)\n", o.modulePath.c_str(), GetLastError());
        return 1;
    }
    ModuleApi api{};
    if (!ResolveModule(module, api)) {
        FreeLibrary(module);
        return 1;
    }
    if (o.report) {
        std::printf("screen=%dx%d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        ReportIdentity(api);
        g_boxHook = SetWindowsHookExA(WH_CBT, AnswerBoxes, nullptr, GetCurrentThreadId());
    }

    int status = 0;
    if (o.config) {
        g_inDisplayDialog = true;
        const int32_t result = api.DisplayDialog(nullptr, module, 0);
        g_inDisplayDialog = false;
        std::printf("dialog result=%d\n", result);
    } else {
        Window window;
        if (!CreateGlWindow(window, o.width, o.height)) {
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
