#pragma once
#include <cstdint>

// What quorvain_worldrun needs of the system it runs on; worldrun_posix.cpp and worldrun_win32.cpp each give it.

namespace qv {

extern uint32_t g_runSeed;  // what the clock the module seeds its generator from reads during the run

struct RunSurface {
    void* moduleInstance = nullptr;  // where the module's resources are found
    void* hostWindow = nullptr;      // the window the context draws to; null offscreen
};

// Makes an OpenGL context drawing to a surface of the given size current, and finds the module's resources.
// On failure it says why on standard error.
bool OpenRunSurface(int width, int height, RunSurface& surface);
void CloseRunSurface(RunSurface& surface);

}  // namespace qv
