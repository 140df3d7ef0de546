// Our Linux host for the screensaver module, and the screensaver hack that XScreenSaver and the desktops that run
// its hacks start: loads quorvain.glim, hands it a drawing surface (a window of its own, a window someone else
// owns, or an offscreen buffer) and drives it through its exports the way the screensaver host does, one frame
// per period, until a signal, the user or the module ends the run.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "contract/module_api.h"
#include "programs/desktop_picture_x11.h"
#include "programs/gl_glx.h"
#include "programs/hack_options_x11.h"
#include "programs/host_functions_posix.h"
#include "programs/run_module.h"
#include "programs/saver_wayland.h"
#include "programs/xscreensaver_prefs_posix.h"

namespace {

const char kProgram[] = "quorvain";

HostOptions g_options;

// Handles the window's events; false when the run is to end.
bool KeepRunning(void* host, int* width, int* height) {
    Surface& surface = *static_cast<Surface*>(host);
    const SurfaceEvents events = PumpSurfaceEvents(surface);
    *width = surface.width;
    *height = surface.height;
    return !events.close && !StopRequested() && !HostFunctions().quitRequested;
}

void Present(void* host) { PresentSurface(*static_cast<Surface*>(host)); }

// The model preview links the module's code rather than loading the module, so it is a program of its own beside
// this one; --preview hands the whole command line over to it.
int RunPreview(char** argv) {
    std::string path = DefaultModulePath();
    path.replace(path.size() - std::strlen("quorvain.glim"), std::string::npos, "quorvain_preview");
    argv[0] = const_cast<char*>(path.c_str());
    execv(path.c_str(), argv);
    std::fprintf(stderr, "quorvain: cannot run %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
}

// Everything that must happen before a surface opens: one line and a non-zero status for what cannot be used.
int PrepareRun(HostOptions& o) {
    RunOptions& run = o.run;
    if (!o.display.empty()) setenv("DISPLAY", o.display.c_str(), 1);  // the module's own connections go there too
    if (run.modulePath.empty()) run.modulePath = DefaultModulePath();
    if (!o.screen.empty()) {
        std::string why;
        if (!LoadScreenPicture(o.screen, &HostFunctions().desktop, &why)) {
            std::fprintf(stderr, "quorvain: --screen %s: %s\n", o.screen.c_str(), why.c_str());
            return 1;
        }
    }
    if (!run.outDir.empty() && !PrepareOutFolder(&run.outDir, kProgram)) return 1;
    if (!CatchStopSignals()) {
        std::fprintf(stderr, "quorvain: cannot catch the stop signals\n");
        return 1;
    }
    return 0;
}

bool CreateSurface(const HostOptions& o, Surface& surface) {
    const RunOptions& run = o.run;
    switch (o.target) {
        case Target::kOffscreen:
            return CreateOffscreenSurface(surface, run.width, run.height);
        case Target::kOwnWindow:
            return CreateWindowSurface(surface, run.width, run.height, o.fullscreen, 0);
        case Target::kRoot: {
            Display* display = XOpenDisplay(nullptr);
            if (!display) return CreateWindowSurface(surface, 0, 0, false, 0);  // says the display is missing
            const Window root = DefaultRootWindow(display);
            XCloseDisplay(display);
            return CreateWindowSurface(surface, 0, 0, false, root);
        }
        case Target::kWindowId:
            return CreateWindowSurface(surface, 0, 0, false, o.windowId);
    }
    return false;
}

// A failure report in a window of our own is shown in a box as well: nobody sees a box behind a screensaver's
// window, and a daemon keeps standard error in its log.
void ShowMessageInOwnWindow(const char* text, const char* caption) {
    if (g_options.target != Target::kOwnWindow || !std::getenv("DISPLAY")) return;
    // The box lives on its own: an intermediate child starts it and ends at once, so nothing is left to reap.
    const pid_t child = fork();
    if (child == 0) {
        if (fork() == 0) {
            execlp("xmessage", "xmessage", "-center", "-title", caption, text, static_cast<char*>(nullptr));
            _exit(127);
        }
        _exit(0);
    }
    if (child > 0) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

// Under a daemon (its window, or a settings preview's) whatever the hack prints lands in the user's session log,
// so it says only why it could not start, unless asked with --verbose. Runs of our own keep their report.
bool Quiet(const HostOptions& o) {
    return (o.target == Target::kRoot || o.target == Target::kWindowId) && !o.verbose;
}

// Drives the module on the surface through one run: the frame loop's host side and the run's closing lines.
// 3 when the module asked to quit, 1 when frames could not be written.
int RunOnSurface(const HostOptions& o, Surface& surface, void* module, const ModuleApi& api) {
    const RunOptions& run = o.run;
    ModuleRun moduleRun;
    moduleRun.api = &api;
    moduleRun.instance = module;
    moduleRun.window = reinterpret_cast<void*>(static_cast<uintptr_t>(surface.window));
    moduleRun.width = surface.width;
    moduleRun.height = surface.height;
    moduleRun.gl = surface.gl;
    moduleRun.frames = run.frames;
    PaceByDefault(moduleRun, !surface.offscreen, run.fps, o.delayMicroseconds * 1e-6, o.delayGiven);
    moduleRun.chores.outDir = run.outDir;
    moduleRun.chores.every = run.every;
    moduleRun.chores.fpsOverlay = o.fpsOverlay;
    moduleRun.chores.program = kProgram;
    moduleRun.host = &surface;
    moduleRun.keepRunning = KeepRunning;
    moduleRun.present = Present;
    moduleRun.waitUntil = WaitUntilOrStopped;
    RunModule(moduleRun);

    if (!Quiet(o)) PrintFrameTimeLine(kProgram, moduleRun, HostFunctions().quitRequested);
    PrintFramesWritten(moduleRun.chores);
    std::fflush(stdout);
    if (HostFunctions().quitRequested) return 3;
    return moduleRun.chores.unwritten ? 1 : 0;
}

// Loads the module and runs it, or its settings dialog, on the surface; the status main ends with.
int LoadAndRun(const HostOptions& o, Surface& surface) {
    ModuleApi api{};
    void* module = OpenModule(o.run.modulePath, kProgram, api);
    if (!module) return 1;
    int status;
    if (o.run.config) {
        // A stop signal closes the dialog as Cancel does (the dialog watches QuorvainStopFd); nothing is saved.
        api.DisplayDialog(nullptr, module, 0);
        status = 0;
    } else {
        status = RunOnSurface(o, surface, module, api);
    }
    CloseModule(module);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0) return RunPreview(argv);
    }
    HostOptions& o = g_options;
    o.run.fps = 60.0;  // offscreen frames advance by a fixed step; a window's by the real time
    const int parsed = ParseHostOptions(argc, argv, o);
    if (parsed != 0) return parsed == 1 ? 0 : 1;
    HostFunctionState& lent = HostFunctions();
    lent.settings = o.settings;
    lent.settingsDialog = o.run.config;
    lent.haveSeed = o.run.haveSeed;
    lent.seed = o.run.seed;
    lent.showMessage = ShowMessageInOwnWindow;
    if (const int failed = PrepareRun(o)) return failed;
    if (o.wayland) {
        WaylandHandOver handOver{&o, &lent, StopSignalFd()};
        return o.idleSeconds > 0 ? RunIdleSaver(handOver, o.idleSeconds) : RunWaylandSaver(handOver);
    }
    SetIgnoredXErrorsQuiet(Quiet(o));

    // The surface first: the module's GL calls bind to the library the surface loaded.
    Surface surface;
    int status = 1;
    if (CreateSurface(o, surface)) {
        lent.windowIsForeign = !surface.offscreen && !surface.ownsWindow;
        // The desktop as the daemon saw it before its window covered it, when the user lets screensavers show
        // it; a --screen picture takes its place. Without it the grab fails and the floor falls back as then.
        GrabPreferenceSources grabSources;
        if (surface.display) grabSources.serverResources = XResourceManagerString(surface.display);
        if (lent.windowIsForeign && lent.desktop.rgba.empty() && DesktopGrabAllowed(grabSources)) {
            ReadSavedScreenshot(surface.display, surface.window, &lent.desktop);
        }
        status = LoadAndRun(o, surface);
    } else {
        std::fprintf(stderr, "quorvain: cannot create the %s drawing surface\n",
                     surface.offscreen ? "offscreen" : "window");
    }
    DestroySurface(surface);
    return status;
}
