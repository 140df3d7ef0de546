#pragma once
#include "programs/linux/hack_options_posix.h"
#include "programs/lock/lock_input_pam.h"
#include "programs/loop/host_functions_posix.h"

// The hosts the Linux program runs, one of which main_posix.cpp picks once the command line is read, as a toolkit
// picks its display system at start. Nothing here needs a display system: each host's own files include theirs,
// and no host compiles against another's.

// What main hands the host it picked: the options, and the state of the functions this process lends the module
// (a --screen picture already in its desktop), which the host fills with what it learns. The stop signals are
// caught (CatchStopSignals) before.
struct HostHandOver {
    const HostOptions* options = nullptr;
    HostFunctionState* lent = nullptr;
    int wakeFd = -1;  // readable once a stop signal came (StopSignalFd())
    LockInput* lock = nullptr;  // a run that locks the session: its input, started first thing in main
    // --detach: the host writes one byte here once the lock (or the saver) shows, and closes it; -1: none.
    int readyFd = -1;
};

// Tells the command that started a detached run that it is under way (HostHandOver::readyFd), once.
void SayReady(HostHandOver& handOver);

// Each host runs the module (or its settings dialog) to the end and answers the status main ends with: 0 when the
// user or a signal ended it, 3 when the module asked to quit, 1 after saying on standard error what failed.
using HostRun = int (*)(HostHandOver& handOver);

// Into memory through OSMesa, with no display (offscreen_posix.cpp).
int RunOffscreenHost(HostHandOver& handOver);

// On an X display: a window of our own, a daemon's, or the root window (programs/x11/host_x11.cpp).
int RunX11Host(HostHandOver& handOver);

// The Wayland saver: a surface above everything on every output, each with a scene of its own, until the user
// touches a key, the pointer or the screen, a stop signal comes, a screen locker takes the keyboard, or the
// compositor goes away; 1 too when there is no compositor or no way to cover an output. With `lock` it is the
// lock (--lock), or becomes it (--lock-after): it ends 0 once PAM let the user unlock, and 1 when the compositor
// cannot lock (programs/wayland/saver_wayland.cpp).
int RunWaylandSaver(HostHandOver& handOver);

// --idle: waits for the session to be idle the options' idleSeconds (the compositor's idle notification, else
// GNOME's idle monitor), runs the Wayland saver, and waits again after it ends; until a stop signal (0) or a
// failure (1, said) (programs/wayland/idle_wayland.cpp).
int RunIdleSaver(HostHandOver& handOver);
