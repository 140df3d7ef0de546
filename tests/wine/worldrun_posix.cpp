// quorvain_worldrun on Linux: an offscreen OSMesa context, and the clock the module seeds its generator from.
#include <GL/osmesa.h>

#include <cstdio>
#include <vector>

#include "tests/wine/worldrun.h"
#include "contract/host_functions.h"

namespace qv {
namespace {

OSMesaContext g_context = nullptr;
std::vector<unsigned char> g_pixels;  // the colour buffer the context draws into, RGBA

}  // namespace

bool OpenRunSurface(int width, int height, RunSurface& surface) {
    g_context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!g_context) {
        std::fprintf(stderr, "quorvain_worldrun: cannot create an OSMesa context\n");
        return false;
    }
    g_pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    if (!OSMesaMakeCurrent(g_context, g_pixels.data(), GL_UNSIGNED_BYTE, width, height)) {
        std::fprintf(stderr, "quorvain_worldrun: cannot make the OSMesa context current\n");
        CloseRunSurface(surface);
        return false;
    }
    // The module's resources are linked into this program; on Linux they need no handle.
    surface = RunSurface();
    return true;
}

void CloseRunSurface(RunSurface& surface) {
    if (g_context) {
        OSMesaMakeCurrent(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0);
        OSMesaDestroyContext(g_context);
        g_context = nullptr;
    }
    g_pixels.clear();
    surface = RunSurface();
}

}  // namespace qv

// The module looks for its host's clock by this name; ours reads the run's seed.
extern "C" __attribute__((visibility("default"))) uint32_t timeGetTime() { return qv::g_runSeed; }
QUORVAIN_CHECK_HOST_FUNCTION(timeGetTime);
