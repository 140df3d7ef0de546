// The X11 host: the module drawn with GLX in a window of our own, in a window a screensaver daemon (or a settings
// preview) gives us, or on the root window, with the desktop the daemon saw as the floor where the user allows it.

#include <cstdint>
#include <cstdio>

#include "programs/linux/hosts_posix.h"
#include "programs/linux/surface_run_posix.h"
#include "programs/x11/desktop_picture_x11.h"
#include "programs/x11/gl_glx.h"
#include "programs/x11/xresources_x11.h"

namespace {

// Handles the window's events; false when the run is to end.
bool KeepRunning(void* host, int* width, int* height) {
    Surface& surface = *static_cast<Surface*>(host);
    const SurfaceEvents events = PumpSurfaceEvents(surface);
    *width = surface.width;
    *height = surface.height;
    return !events.close && !StopRequested() && !HostFunctions().quitRequested;
}

void Present(void* host) { PresentSurface(*static_cast<Surface*>(host)); }

bool CreateSurface(const HostOptions& o, Surface& surface) {
    const RunOptions& run = o.run;
    switch (o.target) {
        case Target::kOwnWindow:
            return CreateWindowSurface(surface, run.width, run.height, o.fullscreen, 0);
        case Target::kRoot: {
            Display* display = XOpenDisplay(nullptr);
            if (!display) return CreateWindowSurface(surface, 0, 0, false, 0);  // says the display is missing
            const Window root = DefaultRootWindow(display);
            XCloseDisplay(display);
            return CreateWindowSurface(surface, 0, 0, false, root);
        }
        case Target::kWindowId:
            return CreateWindowSurface(surface, 0, 0, false, o.windowId);
        case Target::kOffscreen:
            break;  // the offscreen host's, which needs no display
    }
    return false;
}

}  // namespace

int RunX11Host(HostHandOver& handOver) {
    const HostOptions& o = *handOver.options;
    HostFunctionState& lent = *handOver.lent;
    SetIgnoredXErrorsQuiet(ReportsQuietly(o));

    // The surface first: the module's GL calls bind to the library the surface loaded.
    Surface surface;
    int status = 1;
    if (CreateSurface(o, surface)) {
        lent.windowIsForeign = !surface.ownsWindow;
        // The desktop as the daemon saw it before its window covered it, when the user lets screensavers show
        // it; a --screen picture takes its place. Without it the grab fails and the floor falls back as then.
        GrabPreferenceSources grabSources;
        grabSources.serverResources = XResourceManagerString(surface.display);
        if (lent.windowIsForeign && lent.desktop.rgba.empty() && DesktopGrabAllowed(grabSources)) {
            ReadSavedScreenshot(surface.display, surface.window, &lent.desktop);
        }
        SurfaceRun run;
        run.window = reinterpret_cast<void*>(static_cast<uintptr_t>(surface.window));
        run.width = surface.width;
        run.height = surface.height;
        run.gl = surface.gl;
        run.watched = true;
        run.host = &surface;
        run.keepRunning = KeepRunning;
        run.present = Present;
        status = LoadAndRun(o, run);
    } else if (surface.gone || StopRequested()) {
        status = 0;  // the daemon ended the run before it began
    } else {
        std::fprintf(stderr, "quorvain: cannot create the window drawing surface\n");
    }
    DestroySurface(surface);
    return status;
}
