#pragma once
#include <cstdint>

// The command line Windows gives a screensaver program, read the tolerant way Windows' own savers read it: the
// switch after '/' or '-' in any case, its window number after a space or a colon.
//
//   /s              run full screen
//   /p HWND         run in the preview window HWND (the little monitor of the Screen Saver settings)
//   /c, /c:HWND     open the settings dialog, owned by HWND or by the foreground window; no argument does the same
//   /a HWND         change the password (Windows 9x); ignored
//
// and one form of our own: with several monitors, /s starts one program per monitor (the module keeps one scene per
// process), each with
//
//   /s LEFT TOP WIDTH HEIGHT EVENT PROCESS
//                   run full screen on that rectangle of the screen (screen pixels; LEFT and TOP may be negative),
//                   ending when the inherited event EVENT is set or the process PROCESS (an inherited handle, the /s
//                   run that started it) ends

enum class SaverMode {
    kSettings,    // /c or no argument
    kFullScreen,  // /s
    kPreview,     // /p with a window
    kPassword,    // /a: nothing to do
    kUnknown,     // anything else, or /p without a window: nothing to do
};

struct SaverCommand {
    SaverMode mode = SaverMode::kSettings;
    bool haveWindow = false;  // a window number was given
    uint64_t window = 0;      // the window number (a handle value, decimal), when given
    bool oneMonitor = false;  // a /s run of one monitor of several, with the fields below
    int32_t left = 0;         // that monitor's rectangle, screen pixels
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t endEvent = 0;     // handle value of the event that ends every monitor's run
    uint64_t coordinator = 0;  // handle value of the process that started the monitors' runs
};

// Reads the arguments that follow the program's own name.
SaverCommand ParseSaverCommand(const char* arguments);
