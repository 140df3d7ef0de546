// quorvain_worldrun on Linux: an offscreen OSMesa context, and the clock the module seeds its generator from.
#include <cstdio>

#include "contract/host_functions.h"
#include "tests/gl_context.h"
#include "tests/parity/worldrun.h"

namespace qv {
namespace {

GlContext g_context;

}  // namespace

bool OpenRunSurface(int width, int height, RunSurface& surface) {
    if (!g_context.Create(width, height)) {
        std::fprintf(stderr, "quorvain_worldrun: cannot make an OSMesa context current\n");
        return false;
    }
    // The module's resources are linked into this program; on Linux they need no handle.
    surface = RunSurface();
    return true;
}

void CloseRunSurface(RunSurface& surface) {
    g_context.Destroy();
    surface = RunSurface();
}

}  // namespace qv

// The module looks for its host's clock by this name; ours reads the run's seed.
extern "C" __attribute__((visibility("default"))) uint32_t timeGetTime() { return qv::g_runSeed; }
QUORVAIN_CHECK_HOST_FUNCTION(timeGetTime);
