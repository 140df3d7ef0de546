#pragma once
#include <windows.h>

#include "contract/module_api.h"
#include "programs/loop/options.h"

// The Windows host's run, which the host for trying the module out (quorvain_host) and the tests' host share: the
// module loaded with LoadLibraryA and its thirteen exports found by name, then its settings dialog (--config) or a
// run in a window with a WGL context, driven by the frame loop with a real message loop that a posted quit ends.

// What a host adds to the shared run: where the module's instance comes from and what it reports on the way.
// Every function is optional.
struct WindowHost {
    const char* program = "quorvain_host";  // starts every line the run says
    RunOptions run;                         // the options every host takes
    HINSTANCE instance = nullptr;           // handed to the module instead of its own (null: the module's)
    void (*loaded)(const ModuleApi& api) = nullptr;  // the exports were found; nothing was called yet
    void (*setupAnswered)(HWND window, int call, bool done) = nullptr;  // after each SetupStuff
    void (*beforeUpdate)() = nullptr;                                    // the frame cleared, before UpdateStuff
    void (*afterDraw)(HWND window, long frame, int width, int height) = nullptr;  // before the chores and present
    void (*ended)(const ModuleApi& api) = nullptr;  // after EndStuff, the window still there
};

// Runs the module as `host` says and ends with the status main returns: 0, 1 when the module could not be loaded,
// its window not made or frames not written, 2 for an output folder that cannot be named, 3 when the module asked
// to end the run.
int RunWindowHost(const WindowHost& host);
