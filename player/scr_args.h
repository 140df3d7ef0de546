#pragma once
#include <cstdint>

// The command line Windows gives a screensaver program, read the tolerant way Windows' own savers read it: the
// switch after '/' or '-' in any case, its window number after a space or a colon.
//
//   /s              run full screen
//   /p HWND         run in the preview window HWND (the little monitor of the Screen Saver settings)
//   /c, /c:HWND     open the settings dialog, owned by HWND or by the foreground window; no argument does the same
//   /a HWND         change the password (Windows 9x); ignored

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
};

// Reads the arguments that follow the program's own name.
SaverCommand ParseSaverCommand(const char* arguments);
