#pragma once
#include <cstdint>

#include "programs/linux/hosts_posix.h"

// The part of the Wayland saver one process does: the saver on one output (saver_wayland.cpp keeps a process per
// output, as the module keeps one scene per process).

// The saver on the output the compositor names `outputName` (its wl_output global). `arrived`: the output came
// while the saver ran, and its desktop is given a moment to be drawn before it is taken. 0: ended by the user or
// a signal; kOutputSaverGone: the output went away; 1: it could not be covered.
constexpr int kOutputSaverGone = 4;
int RunOutputSaver(HostHandOver& handOver, uint32_t outputName, bool arrived);
