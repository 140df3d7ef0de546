// Our Linux host for the screensaver module: loads quorvain.glim, hands it a drawing surface (a window, a window
// someone else owns, or an offscreen buffer) and drives it through its exports the way the screensaver host does.

#include <dlfcn.h>
#include <sys/stat.h>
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

#include "player/gl_posix.h"
#include "player/module_api.h"
#include "player/options.h"
#include "player/png_writer.h"
#include "player/run_summary.h"

namespace {

struct Options {
    RunOptions run;                  // the options every host takes
    bool offscreen = false;          // forced offscreen
    bool windowed = false;           // forced window
    bool fullscreen = false;
    unsigned long windowId = 0;      // draw into this existing X window
    std::string screen;              // a picture that stands in for the screen in grabs
};

const char kProgram[] = "quorvain";

bool g_quitRequested = false;
Options g_options;

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void PrintHelp() {
    std::printf(
        "Usage: quorvain [options]\n"
        "Runs the Quorvain Screensaver module: rabbits hopping about on your desktop.\n\n"
        "%s"
        "  --window          draw in a window (the default when a display is available)\n"
        "  --fullscreen      a window covering the whole screen\n"
        "  --window-id ID    draw into an existing X window (also taken from XSCREENSAVER_WINDOW)\n"
        "  --offscreen       draw into memory with no display (the default without one)\n"
        "  --size WxH        drawing size in pixels (default 1024x768)\n"
        "  --frame-rate N    offscreen: each frame advances 1/N seconds (default 60)\n"
        "%s"
        "  --screen FILE     a picture that stands in for the screen when the module grabs it\n"
        "%s"
        "  --preview clips --out FILE.png\n"
        "                    render the rabbit's clips into a contact sheet (runs quorvain_preview; see its --help)\n"
        "%s\n"
        "Esc, q or closing the window ends a run. At the end a timing line reports the frames drawn, the set-up\n"
        "time and the mean and 99th-percentile frame times.\n",
        kModuleOptionHelp, kRunOptionHelp, kConfigOptionHelp, kHelpOptionHelp);
}

// 0: parsed; 1: --help was shown; 2: bad options.
int ParseOptions(const CommandLine& line, Options& o) {
    const int parsed = ParseCommandLine(line, o.run, PrintHelp, [&](int& i) {
        const std::string a = line.argv[i];
        const char* v = nullptr;
        if (a == "--window") {
            o.windowed = true;
        } else if (a == "--fullscreen") {
            o.windowed = o.fullscreen = true;
        } else if (a == "--window-id") {
            if (!(v = OptionValue(line, i, "--window-id"))) return OptionResult::kBad;
            o.windowId = std::strtoul(v, nullptr, 0);
            o.windowed = true;
        } else if (a == "--offscreen") {
            o.offscreen = true;
        } else if (a == "--screen") {
            if (!(v = OptionValue(line, i, "--screen"))) return OptionResult::kBad;
            o.screen = v;
        } else {
            return OptionResult::kNotMine;
        }
        return OptionResult::kTaken;
    });
    if (parsed != 0) return parsed;
    if (!o.windowId) {
        if (const char* env = std::getenv("XSCREENSAVER_WINDOW")) {
            o.windowId = std::strtoul(env, nullptr, 0);
            if (o.windowId) o.windowed = true;
        }
    }
    return 0;
}

std::string DefaultModulePath() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "quorvain.glim";
    self[n] = 0;
    std::string path(self);
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "quorvain.glim";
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

}  // namespace

// What the module borrows from its host, by the names it has on Windows.
extern "C" {
__attribute__((visibility("default"))) int MessageBoxA(void*, const char* text, const char* caption, unsigned) {
    // The module has already written the message to standard error; a window run shows it too.
    if (!g_options.offscreen && std::getenv("DISPLAY")) {
        pid_t child = fork();
        if (child == 0) {
            execlp("xmessage", "xmessage", "-center", "-title", caption, text, static_cast<char*>(nullptr));
            _exit(127);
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
__attribute__((visibility("default"))) const char* QuorvainStandInScreen() {
    return g_options.screen.empty() ? nullptr : g_options.screen.c_str();
}
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0) return RunPreview(argv);
    }
    Options& o = g_options;
    RunOptions& run = o.run;
    run.fps = 60.0;  // offscreen frames advance by a fixed step; a window's by the real time
    const int parsed = ParseOptions(CommandLine{argc, argv, kProgram}, o);
    if (parsed != 0) return parsed == 1 ? 0 : 2;
    if (!o.windowed && !o.offscreen) o.offscreen = std::getenv("DISPLAY") == nullptr;
    if (o.windowed) o.offscreen = false;
    if (run.modulePath.empty()) run.modulePath = DefaultModulePath();
    if (!run.outDir.empty()) mkdir(run.outDir.c_str(), 0755);

    // The surface first: the module's GL calls bind to the library the surface loaded.
    Surface surface;
    const bool surfaceOk = o.offscreen ? CreateOffscreenSurface(surface, run.width, run.height)
                                       : CreateWindowSurface(surface, run.width, run.height, o.fullscreen, o.windowId);
    if (!surfaceOk) {
        std::fprintf(stderr, "quorvain: cannot create the %s drawing surface\n", o.offscreen ? "offscreen" : "window");
        DestroySurface(surface);
        return 1;
    }

    void* module = dlopen(run.modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ModuleApi api{};
    if (!module) {
        std::fprintf(stderr, "quorvain: cannot load %s: %s\n", run.modulePath.c_str(), dlerror());
        DestroySurface(surface);
        return 1;
    }
    if (!ResolveModule([module](const char* name) { return dlsym(module, name); }, kProgram, api)) {
        dlclose(module);
        DestroySurface(surface);
        return 1;
    }

    if (run.config) {
        api.DisplayDialog(nullptr, module, 0);
        dlclose(module);
        DestroySurface(surface);
        return 0;
    }

    const int width = surface.width;
    const int height = surface.height;
    void* window = reinterpret_cast<void*>(static_cast<uintptr_t>(surface.window));
    api.SetEngineInfo(0, 0, 0, width, height, module, 0, window, 0);
    uint32_t font[96];
    for (uint32_t i = 0; i < 96; ++i) font[i] = i;
    api.SetModuleFont(font);

    // Like the screensaver host, the context takes the current colour as the lit material: the module colours
    // its footprints and sparkles that way and sets no material of its own.
    surface.gl.ColorMaterial(0x0408 /* front and back */, 0x1602 /* ambient and diffuse */);
    surface.gl.Enable(0x0B57 /* colour material */);

    const double setupStart = Now();
    bool running = true;
    while (running && !api.SetupStuff()) running = PumpSurfaceEvents(surface) && !g_quitRequested;
    const double setupSeconds = Now() - setupStart;

    std::vector<double> frameSeconds;
    if (run.frames > 0) frameSeconds.reserve(static_cast<size_t>(run.frames));
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    long frame = 0;
    double last = Now();
    while (running && !g_quitRequested && (run.frames < 0 || frame < run.frames)) {
        if (!PumpSurfaceEvents(surface)) break;
        const double start = Now();
        const double dt = o.offscreen ? 1.0 / run.fps : std::min(0.25, start - last);
        last = start;
        surface.gl.Viewport(0, 0, width, height);
        surface.gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        surface.gl.Clear(0x4000 | 0x0100);  // colour and depth
        api.UpdateStuff(dt);
        api.DrawStuff();
        PresentSurface(surface);
        frameSeconds.push_back(Now() - start);
        if (!run.outDir.empty() && frame % run.every == 0) {
            surface.gl.ReadPixels(0, 0, width, height, 0x1908, 0x1401, pixels.data());
            char name[64];
            std::snprintf(name, sizeof name, "/frame%05ld.png", frame);
            if (!WritePng(run.outDir + name, width, height, pixels.data()))
                std::fprintf(stderr, "quorvain: cannot write %s%s\n", run.outDir.c_str(), name);
        }
        ++frame;
    }
    api.EndStuff();

    PrintRunSummary(kProgram, frame, setupSeconds, frameSeconds, g_quitRequested, run.outDir);
    dlclose(module);
    DestroySurface(surface);
    return g_quitRequested ? 3 : 0;
}
