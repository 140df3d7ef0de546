// The offscreen host: the module draws into memory through OSMesa, with no display, as fast as it can unless the
// user chose a pace, one fixed step a frame; its frames are seen only where they are written as pictures.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "programs/linux/hosts_posix.h"
#include "programs/linux/surface_run_posix.h"
#include "programs/loop/loop_posix.h"

namespace {

// OSMesa's constants the host needs; kept here so the host includes no GL header of one implementation.
constexpr unsigned kOsmesaRgba = 0x1908;
constexpr unsigned kGlUnsignedByte = 0x1401;

using OsmesaCreateFn = void* (*)(unsigned, int, int, int, void*);
using OsmesaMakeCurrentFn = unsigned char (*)(void*, void*, unsigned, int, int);
using OsmesaDestroyFn = void (*)(void*);

struct OffscreenSurface {
    int width = 0;                    // drawing size, pixels
    int height = 0;
    void* library = nullptr;          // libOSMesa, loaded with its symbols global
    void* context = nullptr;
    unsigned char* buffer = nullptr;  // the colour buffer, RGBA
    HostGlCalls gl{};                 // the frame loop's calls, bound to the library loaded
    void (*finish)() = nullptr;       // glFinish
};

template <typename Fn>
Fn Lookup(void* library, const char* name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

bool CreateOffscreenSurface(OffscreenSurface& s, int width, int height) {
    static const char* const kNames[] = {"libOSMesa.so.8", "libOSMesa.so", nullptr};
    s.library = LoadGlLibrary(kNames);
    if (!s.library || !BindHostGlCalls(s.library, s.gl)) return false;
    s.finish = Lookup<void (*)()>(s.library, "glFinish");
    auto create = Lookup<OsmesaCreateFn>(s.library, "OSMesaCreateContextExt");
    auto makeCurrent = Lookup<OsmesaMakeCurrentFn>(s.library, "OSMesaMakeCurrent");
    if (!s.finish || !create || !makeCurrent) return false;
    s.width = width;
    s.height = height;
    s.buffer = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(width) * height, 4));
    s.context = create(kOsmesaRgba, 24, 0, 0, nullptr);
    if (!s.buffer || !s.context) return false;
    return makeCurrent(s.context, s.buffer, kGlUnsignedByte, width, height) != 0;
}

void DestroyOffscreenSurface(OffscreenSurface& s) {
    if (s.context) {
        if (auto destroy = Lookup<OsmesaDestroyFn>(s.library, "OSMesaDestroyContext")) destroy(s.context);
        s.context = nullptr;
    }
    std::free(s.buffer);
    s.buffer = nullptr;
}

// Nothing to handle but the end of the run.
bool KeepRunning(void* host, int* width, int* height) {
    const OffscreenSurface& surface = *static_cast<OffscreenSurface*>(host);
    *width = surface.width;
    *height = surface.height;
    return !StopRequested() && !HostFunctions().quitRequested;
}

void Present(void* host) { static_cast<OffscreenSurface*>(host)->finish(); }

}  // namespace

int RunOffscreenHost(HostHandOver& handOver) {
    const HostOptions& o = *handOver.options;
    OffscreenSurface surface;
    int status = 1;
    if (CreateOffscreenSurface(surface, o.run.width, o.run.height)) {
        SurfaceRun run;
        run.width = surface.width;
        run.height = surface.height;
        run.gl = surface.gl;
        run.host = &surface;
        run.keepRunning = KeepRunning;
        run.present = Present;
        status = LoadAndRun(o, run);
    } else {
        std::fprintf(stderr, "quorvain: cannot create the offscreen drawing surface\n");
    }
    DestroyOffscreenSurface(surface);
    return status;
}
