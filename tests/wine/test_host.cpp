// The Windows tests' host: the Windows host's run (programs/win32/window_host_win32.h), which tells on standard output
// what a test needs to see with --report: the module's identity answers, each SetupStuff answer, and for every
// DrawStuff where the window stood and whether the module drew. Message boxes are then answered by the host itself
// (and reported), so a run never waits for a person.

#include <windows.h>
#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "contract/module_api.h"
#include "programs/loop/options.h"
#include "programs/win32/window_host_win32.h"
#include "tests/wine/boxes.h"

namespace {

const char kProgram[] = "quorvain_test_host";

struct Options {
    WindowHost host;            // the run every Windows host makes
    bool report = false;        // report to standard output, answer message boxes
    int pressButton = IDOK;     // --report: the button that answers a dialog other than a message box
};

Options g_options;
HHOOK g_boxHook = nullptr;
bool g_inDisplayDialog = false;     // the run is the settings dialog (--config)
bool g_settingsDialogSeen = false;  // ... and its dialog has opened

void PrintHelp() {
    std::printf(
        "Usage: quorvain_test_host [options]\n"
        "Runs the Quorvain Screensaver module in a window, for the tests.\n\n"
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
    return ParseCommandLine(line, o.host.run, PrintHelp, [&](int& i) {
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
            o.host.instance = which == "host" ? GetModuleHandleA(nullptr) : nullptr;
        } else {
            return OptionResult::kNotMine;
        }
        return OptionResult::kTaken;
    });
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
    if (HWND box = qv::check::ActivatedDialogBox(code, wParam)) {
        char caption[256] = {};
        char text[1024] = {};
        GetWindowTextA(box, caption, sizeof caption);
        const bool messageBox = !(g_inDisplayDialog && !g_settingsDialogSeen);
        if (!messageBox) g_settingsDialogSeen = true;
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // a message box's text
        int firstButton = 0;
        const int buttons = qv::check::VisibleButtons(box, &firstButton);
        const int pressed = messageBox ? (firstButton ? firstButton : IDOK) : g_options.pressButton;
        std::printf(messageBox ? "messagebox" : "dialog");
        PrintQuoted("caption", caption);
        if (messageBox) PrintQuoted("text", text);
        std::printf(" buttons=%d owner=%d pressed=%d\n", buttons, GetWindow(box, GW_OWNER) != nullptr ? 1 : 0,
                    pressed);
        std::fflush(stdout);
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(pressed, BN_CLICKED), 0);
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

void Loaded(const ModuleApi& api) {
    std::printf("screen=%dx%d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    ReportIdentity(api);
    // With --config the run is DisplayDialog alone, and its first dialog is the settings.
    g_inDisplayDialog = g_options.host.run.config;
    g_boxHook = SetWindowsHookExA(WH_CBT, AnswerBoxes, nullptr, GetCurrentThreadId());
}

void SetupAnswered(HWND window, int call, bool done) {
    std::printf("setup call=%d result=%d", call, done ? 1 : 0);
    ReportWindow(window);
    std::printf("\n");
}

void AfterDraw(HWND window, long frame, int width, int height) {
    std::printf("frame index=%ld drew=%d", frame, FrameDrew(width, height) ? 1 : 0);
    ReportWindow(window);
    std::printf("\n");
}

void Ended(const ModuleApi& api) { std::printf("setup after end result=%d\n", api.SetupStuff() ? 1 : 0); }

}  // namespace

int main(int argc, char** argv) {
    Options& o = g_options;
    o.host.program = kProgram;
    const int parsed = ParseOptions(CommandLine{argc, argv, kProgram}, o);
    if (parsed != 0) return parsed == 1 ? 0 : 2;
    if (o.report) {
        o.host.loaded = Loaded;
        o.host.setupAnswered = SetupAnswered;
        o.host.beforeUpdate = MarkBeforeFrame;
        o.host.afterDraw = AfterDraw;
        o.host.ended = Ended;
    }
    const int status = RunWindowHost(o.host);
    if (g_boxHook) UnhookWindowsHookEx(g_boxHook);
    return status;
}
