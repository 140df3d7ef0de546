#pragma once
#include <string>

#include "programs/loop/loop.h"

// What our Linux hosts share around the frame loop.

// Opens the first OpenGL library of `names` (null-terminated) that loads, with its symbols global so that the
// module's own GL calls reach the same implementation: its handle, or null after saying so on standard error (the
// first name, the last one's reason).
void* LoadGlLibrary(const char* const* names);

// Fills the loop's GL calls, the overlay's among them, from an OpenGL library the host opened with dlopen: false
// when one is missing.
bool BindHostGlCalls(void* library, HostGlCalls& gl);

// A copy of the module of its own, for a host that runs several scenes in one process (one a monitor): the module
// keeps one scene in its globals, and each copy loaded this way has its own, while the libraries the module uses
// (OpenGL, the C++ library) and the functions the host lends are shared. The copy is made from the file at `path`
// into memory (a memfd, so the system sees a file of its own each time), and loaded from there. Its handle, or
// null after saying why on standard error; it goes back through CloseModuleCopy.
struct ModuleCopy {
    void* handle = nullptr;  // dlopen's
    int fd = -1;             // the memory file it was loaded from, open while the copy is loaded
};
bool OpenModuleCopy(const std::string& path, const char* program, ModuleApi& api, ModuleCopy* copy);
void CloseModuleCopy(ModuleCopy* copy);
