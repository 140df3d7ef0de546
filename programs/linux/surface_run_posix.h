#pragma once
#include "programs/linux/hack_options_posix.h"
#include "programs/loop/loop.h"

// The run of the module on one drawing surface that the X11 host and the offscreen host share: the surface lends
// the frame loop its host side, the options give the rest.

// What a surface lends the run.
struct SurfaceRun {
    void* window = nullptr;  // the host window the module is told of; null offscreen
    int width = 0;           // drawing size, pixels
    int height = 0;
    HostGlCalls gl;          // bound to the library the surface loaded
    bool watched = false;    // on a screen someone watches: paced by the real time (PaceByDefault)
    void* host = nullptr;    // handed to keepRunning and present
    bool (*keepRunning)(void* host, int* width, int* height) = nullptr;
    void (*present)(void* host) = nullptr;
};

// Loads the module and runs it, or its settings dialog, on the surface, with the run's closing lines. The status
// main ends with: 3 when the module asked to quit, 1 when it could not be loaded or frames could not be written.
int LoadAndRun(const HostOptions& o, const SurfaceRun& surface);
