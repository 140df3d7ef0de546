#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What a Linux host lends the module: the functions of contract/host_functions.h, defined once in
// host_functions_posix.cpp and exported from whichever host program links it, and the state they answer from.
// A host fills HostFunctions() before it loads the module and reads quitRequested back while the module runs.

// A setting given on the command line; `given` false leaves the stored value, or with noStoredSettings the
// setting's default.
struct SettingSwitch {
    bool given = false;
    int32_t value = 0;
};

// This run's own settings, never stored; QuorvainRunSetting answers the module from them.
struct RunSettings {
    SettingSwitch rabbits;            // NumRabbits
    SettingSwitch rabbitSize;         // RabbitSize
    SettingSwitch footprints;         // NumFootprints
    SettingSwitch background;         // BGType: 0 grab, 1 wallpaper, 2 folder
    bool folderGiven = false;         // BGPath
    std::string folder;
    bool noStoredSettings = false;    // these switches are the run's whole configuration
};

// A picture of the desktop the host hands the module for its floor (QuorvainDesktopPicture).
struct DesktopPicture {
    int32_t width = 0;           // pixels
    int32_t height = 0;          // pixels
    std::vector<uint8_t> rgba;   // width x height pixels, top row first, alpha 255
};

struct HostFunctionState {
    RunSettings settings;
    bool settingsDialog = false;   // the run is the settings dialog, which edits the stored settings: none given
    bool haveSeed = false;         // timeGetTime answers `seed`, for repeatable runs
    uint32_t seed = 0;
    bool windowIsForeign = false;  // the window handed to the module belongs to someone else (a daemon's)
    DesktopPicture desktop;        // empty: the host has no picture of the desktop
    // The size of the monitor the host's surface covers, in pixels; 0 x 0: the host does not know it, and the
    // module asks the X display its drawing goes to, if any. A host that knows it speaks for the screen: the
    // module then opens no X connection of its own for a photograph, the monitor or moving the window.
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    std::string outputName;        // the display system's name for that monitor; empty: not known
    // Shows a failure report where the user will see it; the module has already written it to standard error.
    // Null: it is not shown anywhere else.
    void (*showMessage)(const char* text, const char* caption) = nullptr;
    bool quitRequested = false;    // the module asked for the run to end (PostQuitMessage)
};

// The state this process's host functions answer from: the process's own, or the one UseHostFunctions chose.
HostFunctionState& HostFunctions();

// Makes the host functions answer from `state` (null: the process's own again). A host that runs several copies of
// the module (OpenModuleCopy), each with its own monitor and picture, chooses a copy's state before it calls into
// that copy; the copies share the functions, since they find them in the program.
void UseHostFunctions(HostFunctionState* state);

// Makes SIGTERM, SIGINT and SIGHUP ask the run to end: StopRequested() turns true and QuorvainStopFd's descriptor
// readable. False when they cannot be caught.
bool CatchStopSignals();
bool StopRequested();
// The descriptor that turns readable with the first stop signal (QuorvainStopFd's), to wait on.
int StopSignalFd();

// A ModuleRun's waitUntil for a host with nothing else to watch: sleeps until `deadline` (seconds on Now()'s
// clock), waking early only for a stop signal. `host` is not used.
void WaitUntilOrStopped(void* host, double deadline);
