#pragma once
#include "programs/hack_options_x11.h"
#include "programs/host_functions_posix.h"

// The screensaver in a Wayland session: a surface above everything on every output, each drawn by a process of
// its own (the module keeps one scene per process), until the user touches a key, the pointer or the screen, or a
// stop signal comes, or the compositor goes away.

// What the program that runs the saver hands it: the options, and the state of the functions this process lends
// the module, which each output's process fills for its output (the desktop picture, already set by --screen
// for every output, and the screen's size). The stop signals are caught (CatchStopSignals) before.
struct WaylandHandOver {
    const HostOptions* options = nullptr;
    HostFunctionState* lent = nullptr;
    int wakeFd = -1;                              // readable once a stop signal came (StopSignalFd())
};

// Whether the desktop may be the floor under Wayland: --desktop-floor / --no-desktop-floor, else
// `grabDesktopImages:` in $XDG_CONFIG_HOME/quorvain/wayland.conf (~/.config), else allowed.
bool WaylandDesktopFloorAllowed(const HostOptions& o);

// Runs the saver: 0 when the user or a signal ended it, 1 (with one line on standard error) when there is no
// compositor, no way to cover an output, or the compositor went away.
int RunWaylandSaver(WaylandHandOver& handOver);

// --idle: waits for the session to be idle `seconds` (the compositor's idle notification, else GNOME's idle
// monitor), runs the saver, and waits again after it ends; until a stop signal (0) or a failure (1, said).
int RunIdleSaver(WaylandHandOver& handOver, long seconds);

// The part one process does: the saver on the output the compositor names `outputName` (its wl_output global).
// `arrived`: the output came while the saver ran, and its desktop is given a moment to be drawn before it is
// taken. 0: ended by the user or a signal; kOutputSaverGone: the output went away; 1: it could not be covered.
constexpr int kOutputSaverGone = 4;
int RunOutputSaver(WaylandHandOver& handOver, uint32_t outputName, bool arrived);
