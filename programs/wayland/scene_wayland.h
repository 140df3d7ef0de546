#pragma once
#include <EGL/egl.h>
#include <wayland-client.h>

#include <cstdint>
#include <string>

#include "contract/module_api.h"
#include "programs/lock/prompt_overlay_pango.h"
#include "programs/loop/host_functions_posix.h"
#include "programs/loop/loop.h"
#include "programs/loop/loop_posix.h"
#include "programs/wayland/egl_wayland.h"
#include "programs/wayland/output_wayland.h"
#include "programs/wayland/surface_wayland.h"

// One output's scene in the Wayland saver and lock: the output, the surface that covers it, a copy of the module
// of its own (the module keeps one scene in its globals, so each output loads its own copy, OpenModuleCopy) with
// an OpenGL context of its own and the answers the module asks its host for (this output's size and picture),
// driven a step at a time by the frame loop (StepModule), paced by the compositor's frame callbacks. Outputs come
// and go while it runs; each scene ends alone. When the saver becomes the lock, the scene goes on, on the output's
// lock surface, with the same context and copy.

enum class ScenePhase {
    kWaiting,   // for the output's description, or a new output's desktop to be drawn
    kCovering,  // its surface is made, waiting for the compositor to configure it
    kRunning,   // the module runs on it
    kEnded,     // its run is over (the output went, or the scene could not start)
};

struct OutputScene {
    uint32_t name = 0;             // the wl_output global
    OutputState out;
    double arrivedAt = 0.0;        // when the output was announced, seconds on Now()'s clock
    bool arrivedLate = false;      // it came while the saver ran: its desktop gets a moment to be drawn
    bool removed = false;          // the compositor took the output away
    bool restart = false;          // its shape changed: the scene starts again in the new shape
    ScenePhase phase = ScenePhase::kWaiting;

    CoveringSurface cover;         // the layer-shell surface or toplevel, or the lock surface
    CoveringSurface oldCover;      // while becoming the lock: the saver's surface, until the lock surface shows
    EGLContext context = EGL_NO_CONTEXT;
    EglDrawable drawable;
    DesktopPicture desktop;        // the output's desktop as it was before we covered it (empty: none taken)
    const char* floorProtocol = nullptr;  // the protocol the desktop came through, when it came
    HostFunctionState lent;        // what the module's copy is told about this output
    void* owner = nullptr;         // the run's host record (the saver's), which the loop's calls get
    ModuleCopy copy;
    ModuleApi api{};
    ModuleRun run;
    bool runBegun = false;

    wl_callback* frameCallback = nullptr;
    bool frameDue = true;          // no frame callback is pending
    double presentedAt = 0.0;      // when the last frame went to the compositor
    double firstFrameAt = -1.0;

    PromptPicture prompt;          // the lock's prompt over this output's frames
    PromptOverlay promptOverlay;
};

// The scene's label in messages: the output's name, or its global's number.
std::string SceneLabel(const OutputScene& scene);
