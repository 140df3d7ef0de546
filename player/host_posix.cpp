// Our Linux host for the screensaver module, and the screensaver hack that XScreenSaver and the desktops that run
// its hacks start: loads quorvain.glim, hands it a drawing surface (a window of its own, a window someone else
// owns, or an offscreen buffer) and drives it through its exports the way the screensaver host does, one frame
// per period, until a signal, the user or the module ends the run.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "player/desktop_picture_posix.h"
#include "player/frame_times.h"
#include "player/gl_posix.h"
#include "player/hack_options_posix.h"
#include "player/module_api.h"
#include "player/overlay_posix.h"
#include "player/png_writer.h"
#include "player/run_settings_posix.h"
#include "player/run_summary.h"
#include "platform/host_functions.h"

namespace {

const char kProgram[] = "quorvain";
constexpr double kLongestFrameStep = 0.25;  // seconds; a longer pause (a stopped process) is not played out

bool g_quitRequested = false;
HostOptions g_options;
bool g_windowIsForeign = false;
DesktopPicture g_desktop;
RunSettings g_runSettings;

// A signal asks the run to end; the handler only notes it and wakes the frame loop's wait.
volatile sig_atomic_t g_stopSignal = 0;
int g_wakePipe[2] = {-1, -1};

void OnStopSignal(int signal) {
    g_stopSignal = signal;
    const int saved = errno;
    const char byte = 1;
    if (write(g_wakePipe[1], &byte, 1) < 0) {
        // The pipe is full: the loop is already awake.
    }
    errno = saved;
}

bool CatchStopSignals() {
    if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        if (sigaction(s, &action, nullptr) != 0) return false;
    }
    return true;
}

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Sleeps until `deadline` (seconds on the monotonic clock), waking early only for a stop signal. The X
// connection is not watched: its events wait for the next frame, at most one period.
void SleepUntil(double deadline) {
    while (!g_stopSignal) {
        const double left = deadline - Now();
        if (left <= 0.0) return;
        timespec wait{};
        wait.tv_sec = static_cast<time_t>(left);
        wait.tv_nsec = static_cast<long>((left - static_cast<double>(wait.tv_sec)) * 1e9);
        pollfd wake{g_wakePipe[0], POLLIN, 0};
        ppoll(&wake, 1, &wait, nullptr);
    }
}

// The module beside this program (a build folder), or where an installation keeps it, found from this program's
// own folder.
std::string DefaultModulePath() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "quorvain.glim";
    self[n] = 0;
    std::string path(self);
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string beside = folder + "quorvain.glim";
#ifdef QUORVAIN_INSTALLED_MODULE
    struct stat info {};
    if (stat(beside.c_str(), &info) != 0) {
        char installed[4096];
        if (realpath((folder + QUORVAIN_INSTALLED_MODULE).c_str(), installed)) return installed;
    }
#endif
    return beside;
}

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

// mkdir -p. The folder is named absolutely from here on: loading a picture folder moves the current folder.
bool PrepareOutFolder(std::string* folder) {
    std::string path = *folder;
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) break;
        if (slash == std::string::npos) break;
    }
    char resolved[4096];
    struct stat info {};
    if (!realpath(path.c_str(), resolved) || stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode) ||
        access(resolved, W_OK) != 0) {
        std::fprintf(stderr, "quorvain: --out %s: cannot make or write that folder: %s\n", folder->c_str(),
                     std::strerror(errno ? errno : ENOTDIR));
        return false;
    }
    *folder = resolved;
    return true;
}

void OnConnectionLost() { RemoveRunSettings(&g_runSettings); }

// Everything that must happen before a surface opens: one line and a non-zero status for what cannot be used.
int PrepareRun(HostOptions& o) {
    RunOptions& run = o.run;
    if (!o.display.empty()) setenv("DISPLAY", o.display.c_str(), 1);  // the module's own connections go there too
    if (run.modulePath.empty()) run.modulePath = DefaultModulePath();
    if (!o.screen.empty()) {
        std::string why;
        if (!LoadScreenPicture(o.screen, &g_desktop, &why)) {
            std::fprintf(stderr, "quorvain: --screen %s: %s\n", o.screen.c_str(), why.c_str());
            return 1;
        }
    }
    if (!run.outDir.empty() && !PrepareOutFolder(&run.outDir)) return 1;
    if (!PrepareRunSettings(o, &g_runSettings)) return 1;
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

}  // namespace

// What the module borrows from its host, by the names it has on Windows and by our own names.
extern "C" {
__attribute__((visibility("default"))) int MessageBoxA(void*, const char* text, const char* caption, unsigned) {
    // The module has already written the message to standard error, which a daemon keeps in its log. Only a run
    // in a window of our own shows it as well: nobody sees a box behind a screensaver's window.
    if (g_options.target != Target::kOwnWindow || !std::getenv("DISPLAY")) return 1;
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
    return 1;
}
__attribute__((visibility("default"))) void PostQuitMessage(int) { g_quitRequested = true; }
__attribute__((visibility("default"))) uint32_t timeGetTime() {
    if (g_options.run.haveSeed) return g_options.run.seed;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}
__attribute__((visibility("default"))) int QuorvainStopFd() { return g_wakePipe[0]; }
__attribute__((visibility("default"))) int QuorvainWindowIsForeign() { return g_windowIsForeign ? 1 : 0; }
__attribute__((visibility("default"))) const uint8_t* QuorvainDesktopPicture(int32_t* width, int32_t* height) {
    if (g_desktop.rgba.empty()) return nullptr;
    *width = g_desktop.width;
    *height = g_desktop.height;
    return g_desktop.rgba.data();
}
}
QUORVAIN_CHECK_HOST_FUNCTION(MessageBoxA);
QUORVAIN_CHECK_HOST_FUNCTION(PostQuitMessage);
QUORVAIN_CHECK_HOST_FUNCTION(timeGetTime);
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainWindowIsForeign);
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainDesktopPicture);
QUORVAIN_CHECK_HOST_FUNCTION(QuorvainStopFd);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0) return RunPreview(argv);
    }
    HostOptions& o = g_options;
    RunOptions& run = o.run;
    run.fps = 60.0;  // offscreen frames advance by a fixed step; a window's by the real time
    const int parsed = ParseHostOptions(argc, argv, o);
    if (parsed != 0) return parsed == 1 ? 0 : 1;
    if (const int failed = PrepareRun(o)) return failed;
    SetConnectionLostHandler(OnConnectionLost);

    // The surface first: the module's GL calls bind to the library the surface loaded.
    Surface surface;
    if (!CreateSurface(o, surface)) {
        std::fprintf(stderr, "quorvain: cannot create the %s drawing surface\n",
                     surface.offscreen ? "offscreen" : "window");
        DestroySurface(surface);
        RemoveRunSettings(&g_runSettings);
        return 1;
    }
    g_windowIsForeign = !surface.offscreen && !surface.ownsWindow;
    // The desktop as the daemon saw it before its window covered it; a --screen picture takes its place.
    if (g_windowIsForeign && g_desktop.rgba.empty()) ReadSavedScreenshot(surface.display, surface.window, &g_desktop);

    void* module = dlopen(run.modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ModuleApi api{};
    if (!module || !ResolveModule([module](const char* name) { return dlsym(module, name); }, kProgram, api)) {
        if (!module) std::fprintf(stderr, "quorvain: cannot load %s: %s\n", run.modulePath.c_str(), dlerror());
        if (module) dlclose(module);
        DestroySurface(surface);
        RemoveRunSettings(&g_runSettings);
        return 1;
    }

    if (run.config) {
        // A stop signal closes the dialog as Cancel does (the dialog watches QuorvainStopFd); nothing is saved.
        api.DisplayDialog(nullptr, module, 0);
        dlclose(module);
        DestroySurface(surface);
        RemoveRunSettings(&g_runSettings);
        return 0;
    }

    void* window = reinterpret_cast<void*>(static_cast<uintptr_t>(surface.window));
    api.SetEngineInfo(0, 0, 0, surface.width, surface.height, module, 0, window, 0);
    uint32_t font[96];
    for (uint32_t i = 0; i < 96; ++i) font[i] = i;
    api.SetModuleFont(font);

    // Like the screensaver host, the context takes the current colour as the lit material: the module colours
    // its footprints and sparkles that way and sets no material of its own.
    surface.gl.ColorMaterial(0x0408 /* front and back */, 0x1602 /* ambient and diffuse */);
    surface.gl.Enable(0x0B57 /* colour material */);

    // Handles the window's events; false when the run is to end.
    auto keepRunning = [&]() {
        const SurfaceEvents events = PumpSurfaceEvents(surface);
        if (events.resized) api.SetEngineInfo(0, 0, 0, surface.width, surface.height, module, 0, window, 0);
        return !events.close && !g_stopSignal && !g_quitRequested;
    };

    const double setupStart = Now();
    bool running = keepRunning();
    while (running && !api.SetupStuff()) running = keepRunning();
    const double setupSeconds = Now() - setupStart;

    // Frames drawn offscreen are not watched: they go as fast as they can. A window's are paced to the period.
    const double period = surface.offscreen && !o.delayGiven ? 0.0 : o.delayMicroseconds * 1e-6;
    FrameTimes frameTimes;
    FpsOverlay overlay;
    std::vector<unsigned char> pixels;
    long frame = 0;
    long written = 0;
    long unwritten = 0;
    double last = Now();
    while (running && (run.frames < 0 || frame < run.frames)) {
        if (!(running = keepRunning())) break;
        const int width = surface.width;
        const int height = surface.height;
        const double start = Now();
        const double dt = surface.offscreen ? 1.0 / run.fps : std::min(kLongestFrameStep, start - last);
        last = start;
        surface.gl.Viewport(0, 0, width, height);
        surface.gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        surface.gl.Clear(0x4000 | 0x0100);  // colour and depth
        api.UpdateStuff(dt);
        api.DrawStuff();
        if (o.fpsOverlay) overlay.Draw(surface.gl, width, height);
        // The frame is read before it is presented: after a swap the back buffer holds nothing defined.
        if (!run.outDir.empty() && frame % run.every == 0) {
            pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
            surface.gl.ReadPixels(0, 0, width, height, 0x1908, 0x1401, pixels.data());
            char name[64];
            std::snprintf(name, sizeof name, "/frame%05ld.png", frame);
            if (WritePng(run.outDir + name, width, height, pixels.data())) {
                ++written;
            } else {
                if (unwritten == 0) std::fprintf(stderr, "quorvain: cannot write %s%s\n", run.outDir.c_str(), name);
                ++unwritten;
            }
        }
        PresentSurface(surface);
        const double busy = Now() - start;
        frameTimes.Add(busy);
        overlay.Count(start, busy);
        ++frame;
        if (period > 0.0) SleepUntil(start + period);
    }
    api.EndStuff();

    PrintRunSummaryLine(kProgram, frame, setupSeconds, frameTimes.MeanSeconds(), frameTimes.PercentileSeconds(0.99),
                        g_quitRequested);
    if (!run.outDir.empty()) {
        std::printf("quorvain: %ld frames written to %s", written, run.outDir.c_str());
        if (unwritten) std::printf("; %ld could not be written", unwritten);
        std::printf("\n");
    }
    std::fflush(stdout);
    dlclose(module);
    DestroySurface(surface);
    RemoveRunSettings(&g_runSettings);
    if (g_quitRequested) return 3;
    return unwritten ? 1 : 0;
}
