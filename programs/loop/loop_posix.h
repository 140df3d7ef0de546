#pragma once
#include "programs/loop/loop.h"

// What our Linux hosts share around the frame loop.

// Opens the first OpenGL library of `names` (null-terminated) that loads, with its symbols global so that the
// module's own GL calls reach the same implementation: its handle, or null after saying so on standard error (the
// first name, the last one's reason).
void* LoadGlLibrary(const char* const* names);

// Fills the loop's GL calls, the overlay's among them, from an OpenGL library the host opened with dlopen: false
// when one is missing.
bool BindHostGlCalls(void* library, HostGlCalls& gl);
