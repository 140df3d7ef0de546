#pragma once
#include <X11/Xlib.h>

#include <cstdint>
#include <string>

#include "programs/host_functions_posix.h"
#include "programs/options.h"

// The Linux host's command line: the options every host takes, the options every screensaver hack takes (each
// also in its one-dash form, -root as well as --root), and one switch per setting for this run only.

// Where the run draws.
enum class Target {
    kOwnWindow,   // a window of our own (the default with a display)
    kOffscreen,   // memory, no display (the default without one)
    kRoot,        // --root: the window XSCREENSAVER_WINDOW names, or else the root window
    kWindowId,    // --window-id ID, or a window XSCREENSAVER_WINDOW names without --root
};

struct HostOptions {
    RunOptions run;                   // the options every host takes
    Target target = Target::kOwnWindow;
    bool targetChosen = false;        // --window, --offscreen, --root or --window-id was given
    bool fullscreen = false;
    Window windowId = 0;              // --window-id
    std::string display;              // --display NAME; empty: $DISPLAY
    std::string screen;               // --screen FILE: a picture that stands in for the screen
    long delayMicroseconds = 20000;   // --delay: the frame period of a run in a window
    bool delayGiven = false;
    bool fpsOverlay = false;          // --fps (--no-fps takes it back)
    bool verbose = false;             // --verbose: a run under a daemon says what a direct run says
    // This run's settings, never stored: --rabbits N, --rabbit-size PERCENT, --footprints N,
    // --background grab|wallpaper|folder, --folder PATH, --no-stored-settings.
    RunSettings settings;
};

// The dialog's ranges, which the switches keep to.
constexpr int32_t kMinRabbits = 10, kMaxRabbits = 50;
constexpr int32_t kMinRabbitSize = 50, kMaxRabbitSize = 150;
constexpr int32_t kMinFootprints = 0, kMaxFootprints = 10000;
constexpr long kMaxDelayMicroseconds = 10000000;  // ten seconds a frame

// A window id as XSCREENSAVER_WINDOW and --window-id give it: 0x followed by hex digits, or decimal digits,
// nothing else, not zero, and within 32 bits (X ids have 29). False for anything else.
bool ParseWindowId(const char* text, Window* id);

// Reads the command line into `o`. 0: read; 1: --help was asked for and shown; 2: a bad or unknown option, said
// on standard error with the usage line. Nothing is opened or changed here; XSCREENSAVER_WINDOW is consulted.
int ParseHostOptions(int argc, char** argv, HostOptions& o);
