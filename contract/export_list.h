#pragma once
#include <cstdint>

// contract/: what the module and its hosts agree on: the list of exports (this file), the functions the module
// borrows from its host (host_functions.h) and the host's table of exports (module_api.h). It includes nothing of
// the module, so both sides build on it.
//
// The thirteen functions the screensaver host calls: the one list of their names and signatures. All are cdecl
// with C linkage, and a boolean result is one byte. From this list come the module's declarations
// (module/exports.h), the table our host programs fill (contract/module_api.h), the tests' loader
// (tests/module_host.h), the Windows export file and the Linux version script (made by the build), and the
// names the DLL and shared-object checks expect.
//
// How a host drives the module (our hosts do it once, in programs/loop/loop.cpp):
//
//   Any time, also without a run: GetModuleName, GetModuleVersion, GetModuleType, GetModuleFlags, GetRegistryPath
//   and HandleInteractiveStuff answer constants; DisplayDialog shows the settings dialog modally and saves them.
//   A run, on the host's one thread, in this order:
//     1. SetEngineInfo(0, 0, 0, width, height, moduleInstance, flags, hostWindow, 0): before the first SetupStuff,
//        and again whenever the drawing size changes. The module's resources are looked up in moduleInstance;
//        hostWindow is a top-level window the module may move away while it grabs the screen.
//     2. SetModuleFont(a table of 96 entries): optional, at any time; the module keeps a copy.
//     3. SetupStuff() again and again until it answers true, one set-up stage per call. Between the calls the host
//        handles its events. A SetupStuff after set-up has finished answers true at once.
//     4. Every frame, only after SetupStuff answered true: the host makes the viewport the whole drawing size and
//        clears colour and depth, then UpdateStuff(seconds since the previous frame, never negative), then
//        DrawStuff(), then the host presents the frame. The module never clears and never presents.
//     5. EndStuff(), once, however the run ends, with the context still current: it releases everything set-up
//        made. Set-up does not start again in the same load of the module.
//   The module gives up by showing a message box and posting a quit request: the host's loop must end on it.
//
// What must hold on the host's side during SetupStuff, UpdateStuff, DrawStuff and EndStuff:
//   - an OpenGL 1.1 context current on the calling thread, on a drawable with a depth buffer;
//   - colour material on before the first SetupStuff: glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE)
//     and glEnable(GL_COLOR_MATERIAL). The module sets no material of its own; its footprints and sparkles take
//     their colour, and the footprints their fading, from the current colour through this tracking.
//
// QUORVAIN_EXPORTS(X) calls X(result type, name, parameter list) once per export, in this order. The build and
// the checks read the names from the lines below, one export to a line.
#define QUORVAIN_EXPORTS(X)                                                                                       \
    X(void, SetEngineInfo, (char unused1, int32_t unused2, int32_t unused3, int32_t viewportWidth,              \
                            int32_t viewportHeight, void* moduleInstance, uint32_t hostFlags, void* hostWindow, \
                            int32_t unused9))                                                                    \
    X(void, SetModuleFont, (const uint32_t* fontTable))                                                         \
    X(bool, SetupStuff, ())                                                                                      \
    X(bool, UpdateStuff, (double seconds))                                                                       \
    X(void, DrawStuff, ())                                                                                       \
    X(void, EndStuff, ())                                                                                        \
    X(bool, HandleInteractiveStuff, ())                                                                          \
    X(int32_t, DisplayDialog, (void* parentWindow, void* instance, uint32_t flags))                             \
    X(uint32_t, GetModuleName, (char* buffer))                                                                  \
    X(double, GetModuleVersion, ())                                                                              \
    X(int32_t, GetModuleType, ())                                                                                \
    X(int32_t, GetModuleFlags, ())                                                                               \
    X(uint32_t, GetRegistryPath, (char* buffer))

constexpr int kQuorvainExportCount = 13;
