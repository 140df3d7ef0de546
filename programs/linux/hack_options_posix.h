#pragma once
#include <cstdint>
#include <string>

#include "programs/loop/host_functions_posix.h"
#include "programs/loop/options.h"
#include "programs/loop/loop.h"
#include "settings/settings.h"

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
    unsigned long windowId = 0;       // --window-id: an X window id
    std::string display;              // --display NAME; empty: $DISPLAY
    std::string screen;               // --screen FILE: a picture that stands in for the screen
    long delayMicroseconds = kDefaultFramePeriodMicroseconds;  // --delay: the frame period of a run on a screen
    bool delayGiven = false;
    bool fpsOverlay = false;          // --fps (--no-fps takes it back)
    bool verbose = false;             // --verbose: a run under a daemon says what a direct run says
    // This run's settings, never stored: --rabbits N, --rabbit-size PERCENT, --footprints N,
    // --background grab|wallpaper|folder, --folder PATH, --no-stored-settings.
    RunSettings settings;
    // The display system a screensaver run covers: --x11 or --wayland, else Wayland for --root in a Wayland
    // session (WAYLAND_DISPLAY set) that no daemon gave a window.
    enum class DisplaySystem { kAuto, kX11, kWayland } displaySystem = DisplaySystem::kAuto;
    bool wayland = false;             // the run is the Wayland saver, on every output
    long idleSeconds = 0;             // --idle SECONDS: show the saver whenever the session is idle this long
    SettingSwitch desktopFloor;       // --desktop-floor / --no-desktop-floor: may the desktop be the floor (Wayland)
    bool lock = false;                // --lock: lock the session (Wayland, ext-session-lock-v1)
    long lockAfterSeconds = 0;        // --lock-after SECONDS: the saver becomes the lock after this long (0: never)
    bool detach = false;              // --detach: the command returns once the lock (or the saver) is shown, and
                                      // the run goes on in the background
};

// The switches keep to the dialog's ranges (settings/settings.h).
constexpr long kMaxDelayMicroseconds = 10000000;  // ten seconds a frame

// A window id as XSCREENSAVER_WINDOW and --window-id give it: 0x followed by hex digits, or decimal digits,
// nothing else, not zero, and within 32 bits (X ids have 29). False for anything else.
bool ParseWindowId(const char* text, unsigned long* id);

// Under a daemon (its window, or a settings preview's) whatever the hack prints lands in the user's session log,
// so it says only why it could not start, unless asked with --verbose. Runs of our own keep their report.
bool ReportsQuietly(const HostOptions& o);

// The run's settings as --verbose reports them: each given value, or "stored" (the stored settings' value) or
// "default" (with --no-stored-settings) for one not given.
std::string DescribeRunSettings(const RunSettings& settings);

// Reads the command line into `o`. 0: read; 1: --help was asked for and shown; 2: a bad or unknown option, said
// on standard error with the usage line. Nothing is opened or changed here; XSCREENSAVER_WINDOW is consulted.
int ParseHostOptions(int argc, char** argv, HostOptions& o);
