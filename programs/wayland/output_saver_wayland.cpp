// One output's saver: it binds what it needs of the compositor, takes the output's own picture for the floor where
// the compositor and the user allow it, covers the output with a surface (surface_wayland.cpp) with OpenGL on it
// (egl_wayland.cpp), and drives the module there through the frame loop every host uses, paced by the
// compositor's frame callbacks, until the user answers (input_wayland.cpp), the output goes or a stop signal comes.

#include "programs/wayland/output_saver_wayland.h"

#include <wayland-client.h>

#include <cstdio>
#include <string>

#include "contract/module_api.h"
#include "programs/loop/loop.h"
#include "programs/wayland/connection_wayland.h"
#include "programs/wayland/desktop_floor_posix.h"
#include "programs/wayland/egl_wayland.h"
#include "programs/wayland/input_wayland.h"
#include "programs/wayland/output_wayland.h"
#include "programs/wayland/screencopy_wayland.h"
#include "programs/wayland/shells_wayland.h"
#include "programs/wayland/surface_wayland.h"

namespace {

// A monitor plugged in while the saver runs shows its wallpaper only a moment after it appears.
constexpr double kSettleSeconds = 1.0;
// How long the compositor gets to answer a request we wait for (a configure, a copy of the output).
constexpr int kAnswerMilliseconds = 3000;
// GL constants the host needs, kept here so that no GL header of one implementation is included.
constexpr unsigned kGlColorBufferBit = 0x4000;

struct OutputSaver {
    HostHandOver* handOver = nullptr;
    uint32_t outputName = 0;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    xdg_wm_base* wmBase = nullptr;
    CaptureManagers capture;   // what the compositor offers to take the output's picture with
    const char* floorProtocol = nullptr;  // the protocol the output's picture came through, if it came
    OutputState out;
    SeatInput input;
    CoveringSurface cover;
    EglContext egl;
    WaylandGlCalls gl;

    wl_callback* frameCallback = nullptr;
    bool frameDue = true;       // the compositor wants a frame (no callback pending)
    double startedAt = 0.0;     // when this process started
    double firstFrameAt = -1.0; // when its first frame went to the compositor

    bool outputRemoved = false; // the compositor took the output's global away
    bool connectionLost = false;
};

// The user answered: by input after the grace period, or by closing the fullscreen window.
bool UserEnded(const OutputSaver& s) { return s.input.used || s.cover.closeAsked; }
// The output was removed, or the compositor closed our surface.
bool OutputGone(const OutputSaver& s) { return s.outputRemoved || s.cover.closed; }

bool Stopped(const OutputSaver& s) {
    return UserEnded(s) || OutputGone(s) || s.connectionLost || StopRequested();
}

// --- Waiting for the compositor ------------------------------------------------------------------------------

// Reads and handles what the compositor sent, waiting at most `timeoutMs` (-1: until something comes) for it or
// a stop signal. False once the connection is lost.
bool Pump(OutputSaver& s, int timeoutMs) {
    if (!s.connectionLost && !PumpCompositor(s.display, &s.handOver->wakeFd, 1, timeoutMs)) s.connectionLost = true;
    return !s.connectionLost;
}

// Pumps until `done` says so, a stop, or the compositor keeps us waiting too long. False unless `done`.
template <typename Done>
bool PumpUntil(OutputSaver& s, Done done) {
    const double deadline = Now() + kAnswerMilliseconds / 1000.0;
    while (!done()) {
        if (Stopped(s)) return false;
        const double left = deadline - Now();
        if (left <= 0.0) return false;
        if (!Pump(s, static_cast<int>(left * 1000.0) + 1)) return false;
    }
    return true;
}

// --- The globals ------------------------------------------------------------------------------------------------

void WmBasePing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {WmBasePing};

void RegistryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    OutputSaver& s = *static_cast<OutputSaver*>(data);
    const std::string i = interface;
    if (i == wl_compositor_interface.name && !s.compositor) {
        s.compositor = BindGlobal<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
    } else if (i == wl_shm_interface.name && !s.shm) {
        s.shm = BindGlobal<wl_shm>(registry, name, &wl_shm_interface, version, 1);
    } else if (i == zwlr_layer_shell_v1_interface.name && !s.layerShell) {
        s.layerShell = BindGlobal<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, 4);
    } else if (i == xdg_wm_base_interface.name && !s.wmBase) {
        s.wmBase = BindGlobal<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 2);
        xdg_wm_base_add_listener(s.wmBase, &kWmBaseListener, &s);
    } else if (i == zwlr_screencopy_manager_v1_interface.name && !s.capture.screencopy) {
        s.capture.screencopy =
            BindGlobal<zwlr_screencopy_manager_v1>(registry, name, &zwlr_screencopy_manager_v1_interface, version, 3);
    } else if (i == ext_image_copy_capture_manager_v1_interface.name && !s.capture.copyCapture) {
        s.capture.copyCapture = BindGlobal<ext_image_copy_capture_manager_v1>(
            registry, name, &ext_image_copy_capture_manager_v1_interface, version, 1);
    } else if (i == ext_output_image_capture_source_manager_v1_interface.name && !s.capture.outputSources) {
        s.capture.outputSources = BindGlobal<ext_output_image_capture_source_manager_v1>(
            registry, name, &ext_output_image_capture_source_manager_v1_interface, version, 1);
    } else if (i == wl_seat_interface.name && !s.input.seat) {
        WatchSeat(s.input, BindGlobal<wl_seat>(registry, name, &wl_seat_interface, version, kSeatVersion));
    } else if (i == wl_output_interface.name && name == s.outputName && !s.out.output) {
        WatchOutput(s.out, BindGlobal<wl_output>(registry, name, &wl_output_interface, version, kOutputVersion));
    }
}
void RegistryGlobalRemove(void* data, wl_registry*, uint32_t name) {
    OutputSaver& s = *static_cast<OutputSaver*>(data);
    if (name == s.outputName) s.outputRemoved = true;
}
const wl_registry_listener kRegistryListener = {RegistryGlobal, RegistryGlobalRemove};

// --- The output's picture and the surface over it -----------------------------------------------------------

void TakeOutputPicture(OutputSaver& s, DesktopPicture* picture) {
    OutputCapture capture;
    if (StartOutputCapture(capture, s.display, s.capture, s.shm, s.out.output, s.out.transform) &&
        PumpUntil(s, [&] { return CaptureSettled(capture); }) && CapturedPicture(capture, picture)) {
        s.floorProtocol = capture.protocol;
    }
    EndOutputCapture(capture);
}

bool CoverOutput(OutputSaver& s) {
    StartCoveringSurface(s.cover, s.compositor, s.layerShell, s.wmBase, s.out.output);
    if (!PumpUntil(s, [&] { return s.cover.configured; })) return false;
    SizeCoveringSurface(s.cover, s.out);
    return true;
}

void Teardown(OutputSaver& s) {
    DestroyEglContext(s.egl);
    if (s.frameCallback) wl_callback_destroy(s.frameCallback);
    DestroyCoveringSurface(s.cover);
    ReleaseSeat(s.input);
    if (s.out.output) wl_output_destroy(s.out.output);
    if (s.capture.screencopy) zwlr_screencopy_manager_v1_destroy(s.capture.screencopy);
    if (s.capture.copyCapture) ext_image_copy_capture_manager_v1_destroy(s.capture.copyCapture);
    if (s.capture.outputSources) ext_output_image_capture_source_manager_v1_destroy(s.capture.outputSources);
    if (s.layerShell) zwlr_layer_shell_v1_destroy(s.layerShell);
    if (s.wmBase) xdg_wm_base_destroy(s.wmBase);
    if (s.shm) wl_shm_destroy(s.shm);
    if (s.compositor) wl_compositor_destroy(s.compositor);
    if (s.registry) wl_registry_destroy(s.registry);
    if (s.display) {
        if (!s.connectionLost) wl_display_flush(s.display);
        wl_display_disconnect(s.display);
    }
}

// --- The frame loop's host side ---------------------------------------------------------------------------------

void FrameDone(void* data, wl_callback* callback, uint32_t) {
    OutputSaver& s = *static_cast<OutputSaver*>(data);
    wl_callback_destroy(callback);
    s.frameCallback = nullptr;
    s.frameDue = true;
}
const wl_callback_listener kFrameListener = {FrameDone};

bool KeepRunning(void* host, int* width, int* height) {
    OutputSaver& s = *static_cast<OutputSaver*>(host);
    Pump(s, 0);
    const int w = DrawWidth(s.cover), h = DrawHeight(s.cover);
    if (w != *width || h != *height) {
        wl_egl_window_resize(s.egl.window, w, h, 0, 0);
        *width = w;
        *height = h;
    }
    return !Stopped(s);
}

void AfterDraw(void* host, long, int, int) {
    // Whatever the module blended into the alpha channel, the compositor is given an opaque frame.
    const WaylandGlCalls& gl = static_cast<OutputSaver*>(host)->gl;
    gl.ColorMask(0, 0, 0, 1);
    gl.loop.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.loop.Clear(kGlColorBufferBit);
    gl.ColorMask(1, 1, 1, 1);
}

void Present(void* host) {
    OutputSaver& s = *static_cast<OutputSaver*>(host);
    s.frameCallback = wl_surface_frame(s.cover.surface);
    wl_callback_add_listener(s.frameCallback, &kFrameListener, &s);
    s.frameDue = false;
    eglSwapBuffers(s.egl.display, s.egl.surface);
    if (s.firstFrameAt < 0.0) s.firstFrameAt = Now();
}

// Until the period is over and the compositor wants the next frame; an output nobody sees asks for none, and
// nothing is drawn for it meanwhile. Input and stop signals are handled as they come.
void WaitUntil(void* host, double deadline) {
    OutputSaver& s = *static_cast<OutputSaver*>(host);
    while (!Stopped(s)) {
        const double left = deadline - Now();
        if (left <= 0.0 && s.frameDue) return;
        const int timeout = left > 0.0 ? static_cast<int>(left * 1000.0) + 1 : -1;
        if (!Pump(s, timeout)) return;
    }
}

// The output's name as a folder name for its frames: the compositor's name with anything but letters, digits,
// dots, dashes and underscores made an underscore, never a dot first; "output N" where it gave none.
std::string OutputFolderName(const OutputSaver& s) {
    std::string name = s.out.name.empty() ? "output-" + std::to_string(s.outputName) : s.out.name;
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        if (!plain) c = '_';
    }
    if (name[0] == '.') name[0] = '_';
    return name.substr(0, 64);
}

int RunModuleOnSurface(OutputSaver& s) {
    const HostOptions& o = *s.handOver->options;
    ModuleApi api{};
    void* module = OpenModule(o.run.modulePath, "quorvain", api);
    if (!module) return 1;
    ModuleRun run;
    run.api = &api;
    run.instance = module;
    run.width = DrawWidth(s.cover);
    run.height = DrawHeight(s.cover);
    run.gl = s.gl.loop;
    run.frames = o.run.frames;
    PaceByDefault(run, true, o.run.fps, o.delayMicroseconds * 1e-6, o.delayGiven);
    run.chores.fpsOverlay = o.fpsOverlay;
    if (!o.run.outDir.empty()) {
        // Each output's frames in a folder of its own under --out, named after the output.
        std::string folder = o.run.outDir + "/" + OutputFolderName(s);
        if (!PrepareOutFolder(&folder, "quorvain")) {
            CloseModule(module);
            return 1;
        }
        run.chores.outDir = folder;
        run.chores.every = o.run.every;
    }
    run.host = &s;
    run.keepRunning = KeepRunning;
    run.afterDraw = AfterDraw;
    run.present = Present;
    run.waitUntil = WaitUntil;
    RunModule(run);
    if (o.verbose) {
        // Which output, how big its drawing, and on what kind of surface.
        const std::string label = "quorvain (" +
                                  (s.out.name.empty() ? "output " + std::to_string(s.outputName) : s.out.name) +
                                  ", " + std::to_string(run.width) + "x" + std::to_string(run.height) +
                                  (s.cover.layerSurface ? " on the overlay layer" : " in a fullscreen window") + ")";
        PrintFrameTimeLine(label.c_str(), run, false);
        if (s.firstFrameAt >= 0.0) {
            std::printf("%s: first frame %.0f ms after the start\n", label.c_str(),
                        (s.firstFrameAt - s.startedAt) * 1000.0);
        }
        if (s.floorProtocol) std::printf("%s: the output's own picture taken through %s\n", label.c_str(), s.floorProtocol);
        std::fflush(stdout);
    }
    PrintFramesWritten(run.chores);
    std::fflush(stdout);
    CloseModule(module);
    return run.chores.unwritten ? 1 : 0;
}

}  // namespace

int RunOutputSaver(HostHandOver& handOver, uint32_t outputName, bool arrived) {
    OutputSaver s;
    s.startedAt = Now();
    // The grace period runs from this process's start, not from its first frame: on a slow output the first frame
    // may come seconds late, and a key pressed well after the other outputs showed the saver must still end it.
    s.input.graceFrom = s.startedAt;
    s.handOver = &handOver;
    s.outputName = outputName;
    s.display = ConnectToCompositor();
    if (!s.display) return 1;
    s.registry = wl_display_get_registry(s.display);
    wl_registry_add_listener(s.registry, &kRegistryListener, &s);
    int status = 1;
    // The globals, then what the output and the seat say about themselves.
    if (wl_display_roundtrip(s.display) < 0 || wl_display_roundtrip(s.display) < 0) {
        s.connectionLost = true;
    } else if (!s.out.output) {
        status = kOutputSaverGone;
    } else if (!s.compositor || (!s.layerShell && !s.wmBase)) {
        std::fprintf(stderr, "quorvain: the Wayland compositor offers neither layer-shell nor xdg-shell\n");
    } else {
        DesktopPicture& desktop = handOver.lent->desktop;
        const double settleUntil = Now() + kSettleSeconds;
        if (desktop.rgba.empty() && WaylandDesktopFloorAllowed(*handOver.options)) {
            while (arrived && !Stopped(s) && Now() < settleUntil) {
                if (!Pump(s, static_cast<int>((settleUntil - Now()) * 1000.0) + 1)) break;
            }
            TakeOutputPicture(s, &desktop);
        }
        // Nothing of ours may be photographed or moved; the module is told the output's size, so that it asks
        // no X display about the screen.
        handOver.lent->windowIsForeign = true;
        if (CoverOutput(s) && LoadWaylandGl(s.gl) &&
            CreateEglContext(s.egl, s.display, s.cover.surface, DrawWidth(s.cover), DrawHeight(s.cover))) {
            handOver.lent->screenWidth = DrawWidth(s.cover);
            handOver.lent->screenHeight = DrawHeight(s.cover);
            handOver.lent->outputName = s.out.name;
            status = RunModuleOnSurface(s);
        } else if (!Stopped(s)) {
            std::fprintf(stderr, "quorvain: cannot cover the output %s\n",
                         s.out.name.empty() ? std::to_string(outputName).c_str() : s.out.name.c_str());
        }
        if (OutputGone(s)) status = kOutputSaverGone;
        if (StopRequested() || UserEnded(s)) status = 0;
    }
    if (s.connectionLost) status = 1;
    Teardown(s);
    return status;
}
