#pragma once
#include "programs/run_module.h"

// What our Linux hosts share around the frame loop.

// Fills the loop's GL calls, the overlay's among them, from an OpenGL library the host opened with dlopen: false
// when one is missing.
bool BindHostGlCalls(void* library, HostGlCalls& gl);
