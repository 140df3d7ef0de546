#pragma once
#include <string>

#include "player/hack_options_posix.h"

// Settings given on the command line reach the module the way stored settings do: through the settings file.
// The host copies the user's file into a private folder made for this run, writes the switches into the copy,
// and points XDG_CONFIG_HOME there, so the module reads them and the user's own file is never written.

struct RunSettings {
    std::string folder;  // the private configuration folder; empty when none was made
};

// Makes the private copy when `o` gives any setting; true when there was none to give or the copy is ready.
// On failure says why on standard error.
bool PrepareRunSettings(const HostOptions& o, RunSettings* run);

// Removes the private folder and everything in it. Safe to call more than once, and from a signal-free exit path.
void RemoveRunSettings(RunSettings* run);
