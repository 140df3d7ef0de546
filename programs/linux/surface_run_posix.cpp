#include "programs/linux/surface_run_posix.h"

#include <cstdio>

#include "contract/module_api.h"
#include "programs/loop/host_functions_posix.h"

namespace {

const char kProgram[] = "quorvain";

// Drives the module on the surface through one run: the frame loop's host side and the run's closing lines.
// 3 when the module asked to quit, 1 when frames could not be written.
int RunOnSurface(const HostOptions& o, const SurfaceRun& surface, void* module, const ModuleApi& api) {
    const RunOptions& run = o.run;
    ModuleRun moduleRun;
    moduleRun.api = &api;
    moduleRun.instance = module;
    moduleRun.window = surface.window;
    moduleRun.width = surface.width;
    moduleRun.height = surface.height;
    moduleRun.gl = surface.gl;
    moduleRun.frames = run.frames;
    PaceByDefault(moduleRun, surface.watched, run.fps, o.delayMicroseconds * 1e-6, o.delayGiven);
    moduleRun.chores.outDir = run.outDir;
    moduleRun.chores.every = run.every;
    moduleRun.chores.fpsOverlay = o.fpsOverlay;
    moduleRun.chores.program = kProgram;
    moduleRun.host = surface.host;
    moduleRun.keepRunning = surface.keepRunning;
    moduleRun.present = surface.present;
    moduleRun.waitUntil = WaitUntilOrStopped;
    RunModule(moduleRun);

    if (!ReportsQuietly(o)) PrintFrameTimeLine(kProgram, moduleRun, HostFunctions().quitRequested);
    PrintFramesWritten(moduleRun.chores);
    std::fflush(stdout);
    if (HostFunctions().quitRequested) return 3;
    return moduleRun.chores.unwritten ? 1 : 0;
}

}  // namespace

int LoadAndRun(const HostOptions& o, const SurfaceRun& surface) {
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
