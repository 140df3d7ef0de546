#pragma once
#include <cstdint>

// Values that live as long as the loaded module. Everything here starts zeroed at load and is never reset by
// EndStuff: one load of the module serves one run.

namespace qv {

struct WorldState;

using ModuleHandle = void*;  // HINSTANCE on Windows; the module's own dlopen handle (or null) elsewhere
using WindowHandle = void*;  // HWND on Windows; an X11 window id on Linux (0 when the host draws offscreen)

struct EngineInfo {
    int32_t viewportWidth = 0;          // drawing area width, pixels
    int32_t viewportHeight = 0;         // drawing area height, pixels
    ModuleHandle moduleInstance = nullptr;  // where the module's resources are looked up
    uint32_t hostFlags = 0;             // stored, not otherwise consulted
    WindowHandle hostWindow = nullptr;  // the host's top-level window, moved away while the screen is grabbed
};

extern EngineInfo g_engineInfo;
extern uint32_t g_fontTable[96];  // copy of the host's table; nothing else reads it

extern int32_t g_setupStage;        // next set-up stage to run, 0..4
extern bool g_setupFinished;        // set in stage 4; what SetupStuff answers
extern double g_frameTime;          // seconds since the previous frame, as last given to UpdateStuff
extern int32_t g_grabFrameCount;    // DrawStuff calls counted while the floor is a screen grab; stops at 4
extern uint32_t g_backgroundTexture;  // GL texture name of the floor picture
extern WorldState* g_theWorld;      // the scene; null before set-up stage 3 and after EndStuff

}  // namespace qv
