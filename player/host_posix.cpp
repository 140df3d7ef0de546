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
#include "player/png_writer.h"

namespace {

struct Options {
    std::string modulePath;          // empty: quorvain.glim beside this program
    bool offscreen = false;          // forced offscreen
    bool windowed = false;           // forced window
    bool fullscreen = false;
    unsigned long windowId = 0;      // draw into this existing X window
    int width = 1024;
    int height = 768;
    double fps = 60.0;               // offscreen frame rate: every frame advances 1/fps seconds
    long frames = -1;                // stop after this many frames; -1 runs until asked to stop
    std::string outDir;              // write PNG frames here
    long every = 1;                  // write every K-th frame
    bool haveSeed = false;
    uint32_t seed = 0;
    std::string screen;              // a picture that stands in for the screen in grabs
    bool config = false;             // open the settings dialog instead of running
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
        "  --module PATH     the module to load (default: quorvain.glim beside this program)\n"
        "  --window          draw in a window (the default when a display is available)\n"
        "  --fullscreen      a window covering the whole screen\n"
        "  --window-id ID    draw into an existing X window (also taken from XSCREENSAVER_WINDOW)\n"
        "  --offscreen       draw into memory with no display (the default without one)\n"
        "  --size WxH        drawing size in pixels (default 1024x768)\n"
        "  --fps N           offscreen: each frame advances 1/N seconds (default 60)\n"
        "  --frames N        stop after N frames\n"
        "  --out DIR         write frames as PNG files into DIR\n"
        "  --every K         with --out, write every K-th frame (default 1)\n"
        "  --seed N          seed the module's random generator with N (repeatable runs)\n"
        "  --screen FILE     a picture that stands in for the screen when the module grabs it\n"
        "  --config          open the settings dialog\n"
        "  --preview clips --out FILE.png\n"
        "                    render the rabbit's clips into a contact sheet (runs quorvain_preview; see its --help)\n"
        "  --help            this text\n\n"
        "Esc, q or closing the window ends a run. At the end a timing line reports the frames drawn, the set-up\n"
        "time and the mean and 99th-percentile frame times.\n");
}

bool ParseSize(const char* text, int& w, int& h) {
    return std::sscanf(text, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "quorvain: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            PrintHelp();
            std::exit(0);
        } else if (a == "--module") {
            if (!(v = value("--module"))) return false;
            o.modulePath = v;
        } else if (a == "--window") {
            o.windowed = true;
        } else if (a == "--fullscreen") {
            o.windowed = o.fullscreen = true;
        } else if (a == "--window-id") {
            if (!(v = value("--window-id"))) return false;
            o.windowId = std::strtoul(v, nullptr, 0);
            o.windowed = true;
        } else if (a == "--offscreen") {
            o.offscreen = true;
        } else if (a == "--size") {
            if (!(v = value("--size")) || !ParseSize(v, o.width, o.height)) return false;
        } else if (a == "--fps") {
            if (!(v = value("--fps"))) return false;
            o.fps = std::atof(v);
            if (!(o.fps > 0.0 && o.fps <= 10000.0)) return false;
        } else if (a == "--frames") {
            if (!(v = value("--frames"))) return false;
            o.frames = std::atol(v);
        } else if (a == "--out") {
            if (!(v = value("--out"))) return false;
            o.outDir = v;
        } else if (a == "--every") {
            if (!(v = value("--every"))) return false;
            o.every = std::max(1L, std::atol(v));
        } else if (a == "--seed") {
            if (!(v = value("--seed"))) return false;
            o.seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
            o.haveSeed = true;
        } else if (a == "--screen") {
            if (!(v = value("--screen"))) return false;
            o.screen = v;
        } else if (a == "--config") {
            o.config = true;
        } else {
            std::fprintf(stderr, "quorvain: unknown option %s (try --help)\n", a.c_str());
            return false;
        }
    }
    if (!o.windowId) {
        if (const char* env = std::getenv("XSCREENSAVER_WINDOW")) {
            o.windowId = std::strtoul(env, nullptr, 0);
            if (o.windowId) o.windowed = true;
        }
    }
    return true;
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

template <typename Fn>
bool Resolve(void* module, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(module, name));
    if (!fn) std::fprintf(stderr, "quorvain: the module lacks %s\n", name);
    return fn != nullptr;
}

bool ResolveModule(void* m, ModuleApi& api) {
    return Resolve(m, "SetEngineInfo", api.SetEngineInfo) & Resolve(m, "SetModuleFont", api.SetModuleFont) &
           Resolve(m, "SetupStuff", api.SetupStuff) & Resolve(m, "UpdateStuff", api.UpdateStuff) &
           Resolve(m, "DrawStuff", api.DrawStuff) & Resolve(m, "EndStuff", api.EndStuff) &
           Resolve(m, "HandleInteractiveStuff", api.HandleInteractiveStuff) &
           Resolve(m, "DisplayDialog", api.DisplayDialog) & Resolve(m, "GetModuleName", api.GetModuleName) &
           Resolve(m, "GetModuleVersion", api.GetModuleVersion) & Resolve(m, "GetModuleType", api.GetModuleType) &
           Resolve(m, "GetModuleFlags", api.GetModuleFlags) & Resolve(m, "GetRegistryPath", api.GetRegistryPath);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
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
    if (g_options.haveSeed) return g_options.seed;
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
    if (!ParseOptions(argc, argv, o)) return 2;
    if (!o.windowed && !o.offscreen) o.offscreen = std::getenv("DISPLAY") == nullptr;
    if (o.windowed) o.offscreen = false;
    if (o.modulePath.empty()) o.modulePath = DefaultModulePath();
    if (!o.outDir.empty()) mkdir(o.outDir.c_str(), 0755);

    // The surface first: the module's GL calls bind to the library the surface loaded.
    Surface surface;
    const bool surfaceOk = o.offscreen ? CreateOffscreenSurface(surface, o.width, o.height)
                                       : CreateWindowSurface(surface, o.width, o.height, o.fullscreen, o.windowId);
    if (!surfaceOk) {
        std::fprintf(stderr, "quorvain: cannot create the %s drawing surface\n", o.offscreen ? "offscreen" : "window");
        DestroySurface(surface);
        return 1;
    }

    void* module = dlopen(o.modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ModuleApi api{};
    if (!module) {
        std::fprintf(stderr, "quorvain: cannot load %s: %s\n", o.modulePath.c_str(), dlerror());
        DestroySurface(surface);
        return 1;
    }
    if (!ResolveModule(module, api)) {
        dlclose(module);
        DestroySurface(surface);
        return 1;
    }

    if (o.config) {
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
    if (o.frames > 0) frameSeconds.reserve(static_cast<size_t>(o.frames));
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    long frame = 0;
    double last = Now();
    while (running && !g_quitRequested && (o.frames < 0 || frame < o.frames)) {
        if (!PumpSurfaceEvents(surface)) break;
        const double start = Now();
        const double dt = o.offscreen ? 1.0 / o.fps : std::min(0.25, start - last);
        last = start;
        surface.gl.Viewport(0, 0, width, height);
        surface.gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        surface.gl.Clear(0x4000 | 0x0100);  // colour and depth
        api.UpdateStuff(dt);
        api.DrawStuff();
        PresentSurface(surface);
        frameSeconds.push_back(Now() - start);
        if (!o.outDir.empty() && frame % o.every == 0) {
            surface.gl.ReadPixels(0, 0, width, height, 0x1908, 0x1401, pixels.data());
            char name[64];
            std::snprintf(name, sizeof name, "/frame%05ld.png", frame);
            if (!WritePng(o.outDir + name, width, height, pixels.data()))
                std::fprintf(stderr, "quorvain: cannot write %s%s\n", o.outDir.c_str(), name);
        }
        ++frame;
    }
    api.EndStuff();

    double total = 0.0;
    for (double s : frameSeconds) total += s;
    const double mean = frameSeconds.empty() ? 0.0 : total / static_cast<double>(frameSeconds.size());
    std::printf("quorvain: %ld frames, set-up %.1f ms, frame mean %.2f ms, p99 %.2f ms%s\n", frame,
                setupSeconds * 1000.0, mean * 1000.0, Percentile(frameSeconds, 0.99) * 1000.0,
                g_quitRequested ? " (the module asked to quit)" : "");
    if (!o.outDir.empty()) std::printf("quorvain: frames written to %s\n", o.outDir.c_str());
    dlclose(module);
    DestroySurface(surface);
    return g_quitRequested ? 3 : 0;
}
