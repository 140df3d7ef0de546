#pragma once
#include <cstdint>

// The thirteen functions the screensaver host calls: the one list of their names and signatures. All are cdecl
// with C linkage, and a boolean result is one byte. From this list come the module's declarations
// (host/exports.h), the table our host programs fill (player/module_api.h), the tests' loader
// (tests/module_host.h), the Windows export file and the Linux version script (made by the build), and the
// names the DLL and shared-object checks expect.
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
