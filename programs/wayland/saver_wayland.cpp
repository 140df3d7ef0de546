// The Wayland saver and lock: one process, one connection to the compositor, and a scene on every output
// (scene_wayland.h), each drawn by a copy of the module of its own with an OpenGL context of its own, driven a step
// at a time in turn. Outputs that come while it runs get a scene; one that goes ends its own alone; one whose
// shape changes starts its scene again in the new shape.
//
// As the saver, it ends when the user touches a key, the pointer or the screen, when a stop signal comes, or when
// another program takes the keyboard from it: a screen locker, above which nothing may be drawn. As the lock
// (--lock, or the saver after --lock-after seconds) it locks the session with ext-session-lock-v1 and draws the
// scenes on the lock surfaces with the password prompt over them; the session unlocks only when PAM says yes, and
// whatever else ends this process leaves it locked.

#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "programs/linux/hosts_posix.h"
#include "programs/lock/lock_input_pam.h"
#include "programs/lock/prompt_overlay_pango.h"
#include "programs/wayland/connection_wayland.h"
#include "programs/wayland/desktop_floor_posix.h"
#include "programs/wayland/egl_wayland.h"
#include "programs/wayland/input_wayland.h"
#include "programs/wayland/scene_wayland.h"
#include "programs/wayland/screencopy_wayland.h"
#include "programs/wayland/session_lock_wayland.h"
#include "programs/wayland/shells_wayland.h"

#include <dlfcn.h>

namespace {

// A monitor plugged in while the saver runs shows its wallpaper only a moment after it appears.
constexpr double kSettleSeconds = 1.0;
// How long the compositor gets to answer a request we wait for (a configure, a screencopy).
constexpr double kAnswerSeconds = 3.0;
// How long our surfaces may be without the keyboard, on a seat that has one, before the saver takes it that a
// screen locker holds it. A compositor gives an exclusive overlay surface the keyboard as it maps it, and moves it
// only to a locker (an input inhibitor, a session lock) or to another such surface.
// Short, so that the saver is gone before a locker that took the keyboard has drawn its first frame.
constexpr double kKeyboardTakenSeconds = 0.3;
// How long the compositor may ask for no frame on every output before the saver takes it that nothing of it is
// shown: a session lock hides everything but the locker's surfaces, and asks them for no frames.
constexpr double kHiddenSeconds = 3.0;
// GL constants the host needs, kept here so that no GL header of one implementation is included.
constexpr unsigned kGlColorBufferBit = 0x4000;

struct Session {
    HostHandOver* handOver = nullptr;
    const HostOptions* o = nullptr;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    SurfaceMakers makers;
    wl_shm* shm = nullptr;
    CaptureManagers capture;   // what the compositor offers to take an output's picture with
    ext_session_lock_manager_v1* lockManager = nullptr;
    SeatInput input;
    EglDisplayState egl;
    WaylandGlCalls gl;
    PromptGlCalls promptGl;
    std::vector<std::unique_ptr<OutputScene>> scenes;
    bool started = false;          // the outputs known at the start have their scenes under way
    bool connectionLost = false;
    double startedAt = 0.0;

    bool desktopFloor = false;     // the desktop may be the floor
    LockInput* lockInput = nullptr;  // the lock's input (--lock, --lock-after); null: the saver alone
    double lockAt = -1.0;          // when the saver becomes the lock (seconds on Now()'s clock); < 0: never
    SessionLock lock;
    bool lockRequested = false;
    bool keyboardTaken = false;    // another program took the keyboard: the saver ends
};

bool Locking(const Session& s) { return s.lockRequested; }

std::string Label(const OutputScene& scene) {
    return scene.out.name.empty() ? "output " + std::to_string(scene.name) : scene.out.name;
}

// The output's name as a folder name for its frames: the compositor's name with anything but letters, digits,
// dots, dashes and underscores made an underscore, never a dot first; "output-N" where it gave none.
std::string OutputFolderName(const OutputScene& scene) {
    std::string name = scene.out.name.empty() ? "output-" + std::to_string(scene.name) : scene.out.name;
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        if (!plain) c = '_';
    }
    if (name[0] == '.') name[0] = '_';
    return name.substr(0, 64);
}

// --- The globals ------------------------------------------------------------------------------------------------

void WmBasePing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {WmBasePing};

void AddScene(Session& s, uint32_t name, wl_output* output) {
    auto scene = std::make_unique<OutputScene>();
    scene->name = name;
    scene->arrivedAt = Now();
    scene->arrivedLate = s.started;
    WatchOutput(scene->out, output);
    s.scenes.push_back(std::move(scene));
}

void RegistryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    Session& s = *static_cast<Session*>(data);
    const std::string i = interface;
    if (i == wl_compositor_interface.name && !s.makers.compositor) {
        s.makers.compositor = BindGlobal<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
    } else if (i == wl_shm_interface.name && !s.shm) {
        s.shm = BindGlobal<wl_shm>(registry, name, &wl_shm_interface, version, 1);
    } else if (i == zwlr_layer_shell_v1_interface.name && !s.makers.layerShell) {
        s.makers.layerShell =
            BindGlobal<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, 4);
    } else if (i == xdg_wm_base_interface.name && !s.makers.wmBase) {
        s.makers.wmBase = BindGlobal<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 2);
        xdg_wm_base_add_listener(s.makers.wmBase, &kWmBaseListener, &s);
    } else if (i == wp_viewporter_interface.name && !s.makers.viewporter) {
        s.makers.viewporter = BindGlobal<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
    } else if (i == wp_fractional_scale_manager_v1_interface.name && !s.makers.fractionalScales) {
        s.makers.fractionalScales = BindGlobal<wp_fractional_scale_manager_v1>(
            registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (i == ext_session_lock_manager_v1_interface.name && !s.lockManager) {
        s.lockManager = BindGlobal<ext_session_lock_manager_v1>(registry, name,
                                                                &ext_session_lock_manager_v1_interface, version, 1);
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
    } else if (i == wl_output_interface.name) {
        AddScene(s, name, BindGlobal<wl_output>(registry, name, &wl_output_interface, version, kOutputVersion));
    }
}
void RegistryGlobalRemove(void* data, wl_registry*, uint32_t name) {
    Session& s = *static_cast<Session*>(data);
    for (auto& scene : s.scenes) {
        if (scene->name == name) scene->removed = true;
    }
}
const wl_registry_listener kRegistryListener = {RegistryGlobal, RegistryGlobalRemove};

// --- Waiting for the compositor ------------------------------------------------------------------------------

bool Pump(Session& s, int timeoutMs) {
    // A stop signal wakes it, and so does the password check's answer.
    const int wake[] = {s.handOver->wakeFd, s.lockInput ? s.lockInput->auth.socket : -1};
    if (!s.connectionLost && !PumpCompositor(s.display, wake, 2, timeoutMs)) s.connectionLost = true;
    return !s.connectionLost;
}

template <typename Done>
bool PumpUntil(Session& s, Done done) {
    const double deadline = Now() + kAnswerSeconds;
    while (!done()) {
        if (StopRequested() || s.connectionLost) return false;
        const double left = deadline - Now();
        if (left <= 0.0) return false;
        if (!Pump(s, static_cast<int>(left * 1000.0) + 1)) return false;
    }
    return true;
}

// --- One scene's run ----------------------------------------------------------------------------------------

void FrameDone(void* data, wl_callback* callback, uint32_t) {
    OutputScene& scene = *static_cast<OutputScene*>(data);
    wl_callback_destroy(callback);
    scene.frameCallback = nullptr;
    scene.frameDue = true;
}
const wl_callback_listener kFrameListener = {FrameDone};

bool SceneKeepRunning(void* host, int* width, int* height) {
    const OutputScene& scene = *static_cast<OutputScene*>(host);
    if (scene.removed || scene.restart || scene.cover.closed || static_cast<Session*>(scene.owner)->connectionLost) {
        return false;
    }
    const int w = DrawWidth(scene.cover), h2 = DrawHeight(scene.cover);
    if (w != *width || h2 != *height) {
        wl_egl_window_resize(scene.drawable.window, w, h2, 0, 0);
        *width = w;
        *height = h2;
    }
    return true;
}

void SceneAfterDraw(void* host, long, int width, int height) {
    OutputScene& scene = *static_cast<OutputScene*>(host);
    Session& s = *static_cast<Session*>(scene.owner);
    if (s.lockInput && scene.cover.lockSurface) {
        // The prompt over the scene on every output, drawn at the output's own pixels.
        const Prompt& prompt = s.lockInput->prompt;
        const double now = Now();
        const int lw = scene.cover.logicalWidth, lh = scene.cover.logicalHeight;
        const double scale = lw > 0 ? static_cast<double>(width) / lw : 1.0;
        if (!PromptPictureCurrent(scene.prompt, prompt, lw, lh, scale)) DrawPrompt(prompt, lw, lh, scale, &scene.prompt);
        DrawPromptOverlay(scene.promptOverlay, s.promptGl, scene.prompt, width, height, PromptOpacity(prompt, now));
    }
    // Whatever the module blended into the alpha channel, the compositor is given an opaque frame: by EGL where
    // it can say so, else (and in frames written as pictures) by clearing the alpha channel, which costs a pass
    // over the frame.
    if (s.egl.presentOpaque && scene.run.chores.outDir.empty()) return;
    s.gl.ColorMask(0, 0, 0, 1);
    s.gl.loop.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    s.gl.loop.Clear(kGlColorBufferBit);
    s.gl.ColorMask(1, 1, 1, 1);
}

void ScenePresent(void* host) {
    OutputScene& scene = *static_cast<OutputScene*>(host);
    scene.frameCallback = wl_surface_frame(scene.cover.surface);
    wl_callback_add_listener(scene.frameCallback, &kFrameListener, &scene);
    scene.frameDue = false;
    eglSwapBuffers(static_cast<Session*>(scene.owner)->egl.display, scene.drawable.surface);
    scene.presentedAt = Now();
    if (scene.firstFrameAt < 0.0) scene.firstFrameAt = Now();
}

// Makes the scene's context current and its answers the module's.
void EnterScene(Session& s, OutputScene& scene) {
    if (scene.drawable.surface != EGL_NO_SURFACE) {
        eglMakeCurrent(s.egl.display, scene.drawable.surface, scene.drawable.surface, scene.context);
    }
    UseHostFunctions(&scene.lent);
}

// "quorvain (HEADLESS-1, 800x600 on the overlay layer)": how --verbose names a scene's run.
std::string ReportLabel(const OutputScene& scene) {
    return "quorvain (" + Label(scene) + ", " + std::to_string(scene.run.width) + "x" +
           std::to_string(scene.run.height) +
           (scene.cover.lockSurface    ? " on the lock surface"
            : scene.cover.layerSurface ? " on the overlay layer"
                                       : " in a fullscreen window") +
           ")";
}

bool StartSceneRun(Session& s, OutputScene& scene) {
    const HostOptions& o = *s.o;
    scene.lent = *s.handOver->lent;
    if (!scene.desktop.rgba.empty()) scene.lent.desktop = std::move(scene.desktop);
    scene.desktop = DesktopPicture{};
    scene.lent.windowIsForeign = true;  // nothing of ours may be photographed or moved
    scene.lent.screenWidth = DrawWidth(scene.cover);
    scene.lent.screenHeight = DrawHeight(scene.cover);
    scene.lent.outputName = scene.out.name;
    scene.context = CreateSceneContext(s.egl);
    if (scene.context == EGL_NO_CONTEXT ||
        !CreateDrawable(s.egl, scene.context, scene.cover.surface, DrawWidth(scene.cover), DrawHeight(scene.cover),
                        scene.drawable) ||
        !OpenModuleCopy(o.run.modulePath, "quorvain", scene.api, &scene.copy)) {
        return false;
    }
    ModuleRun& run = scene.run;
    run = ModuleRun{};
    run.api = &scene.api;
    run.instance = scene.copy.handle;
    run.width = DrawWidth(scene.cover);
    run.height = DrawHeight(scene.cover);
    run.gl = s.gl.loop;
    run.frames = o.run.frames;
    PaceByDefault(run, true, o.run.fps, o.delayMicroseconds * 1e-6, o.delayGiven);
    run.chores.fpsOverlay = o.fpsOverlay;
    if (!o.run.outDir.empty()) {
        // Each output's frames in a folder of their own, named after it.
        run.chores.outDir = o.run.outDir + "/" + OutputFolderName(scene);
        if (!PrepareOutFolder(&run.chores.outDir, "quorvain")) run.chores.outDir.clear();
    }
    run.chores.every = o.run.every;
    scene.owner = &s;
    run.host = &scene;
    run.keepRunning = SceneKeepRunning;
    run.afterDraw = SceneAfterDraw;
    run.present = ScenePresent;
    EnterScene(s, scene);
    BeginModule(run);
    scene.runBegun = true;
    scene.frameDue = true;
    // Each scene's start and (ReportScene) its end, as they happen, for whoever watches the saver.
    if (o.verbose) {
        std::printf("%s: under way\n", ReportLabel(scene).c_str());
        std::fflush(stdout);
    }
    return true;
}

void ReportScene(const Session& s, const OutputScene& scene) {
    if (!s.o->verbose || !scene.runBegun) return;
    const std::string label = ReportLabel(scene);
    PrintFrameTimeLine(label.c_str(), scene.run, false);
    if (scene.firstFrameAt >= 0.0) {
        std::printf("%s: first frame %.0f ms after the start\n", label.c_str(),
                    (scene.firstFrameAt - s.startedAt) * 1000.0);
    }
    if (scene.floorProtocol) {
        std::printf("%s: the output's own picture taken through %s\n", label.c_str(), scene.floorProtocol);
    }
    PrintFramesWritten(scene.run.chores);
    std::fflush(stdout);
}

// Ends the scene's run and lets go of its context and copy; `keepSurface` keeps the surface (a lock surface, on
// which the scene starts again).
void EndSceneRun(Session& s, OutputScene& scene, bool keepSurface) {
    if (scene.runBegun) {
        EnterScene(s, scene);
        EndModule(scene.run);
        ReleasePromptOverlay(scene.promptOverlay, s.promptGl);
        ReportScene(s, scene);
        scene.runBegun = false;
    }
    if (scene.frameCallback) wl_callback_destroy(scene.frameCallback);
    scene.frameCallback = nullptr;
    DestroyDrawable(s.egl, scene.drawable);
    DestroySceneContext(s.egl, scene.context);
    scene.context = EGL_NO_CONTEXT;
    UseHostFunctions(nullptr);
    CloseModuleCopy(&scene.copy);
    scene.prompt = PromptPicture{};
    scene.promptOverlay = PromptOverlay{};
    if (!keepSurface) DestroyCoveringSurface(scene.cover);
    DestroyCoveringSurface(scene.oldCover);
}

void TakeOutputPicture(Session& s, OutputScene& scene) {
    OutputCapture capture;
    if (StartOutputCapture(capture, s.display, s.capture, s.shm, scene.out.output, scene.out.transform) &&
        PumpUntil(s, [&] { return CaptureSettled(capture); }) && CapturedPicture(capture, &scene.desktop)) {
        scene.floorProtocol = capture.protocol;
    }
    EndOutputCapture(capture);
}

// The output's own shape, to tell when it changes while the scene runs.
bool ShapeChanged(const OutputScene& scene) {
    if (!scene.out.done || scene.cover.lockSurface || scene.cover.viewport) return false;
    return scene.out.scale > 0 && scene.out.scale != scene.cover.bufferScale && scene.cover.bufferScale > 0 &&
           int64_t{scene.cover.logicalWidth} * scene.out.scale <= kMostDrawingSide;
}

// Moves one scene on: makes its surface once the output is described, starts its run once the surface is
// configured, and draws a frame when one is due. False when the scene is over.
bool AdvanceScene(Session& s, OutputScene& scene, double now) {
    switch (scene.phase) {
        case ScenePhase::kWaiting: {
            if (!scene.out.done) return true;
            if (Locking(s) && !s.lock.lock) return true;
            if (scene.arrivedLate && now < scene.arrivedAt + kSettleSeconds && !Locking(s)) return true;
            // The desktop's picture, taken before anything of ours covers the output (unless the run was given
            // one). A lock takes none: what its surface would show is the lock itself.
            if (s.desktopFloor && s.handOver->lent->desktop.rgba.empty() && scene.desktop.rgba.empty() &&
                !Locking(s)) {
                TakeOutputPicture(s, scene);
            }
            if (Locking(s)) {
                StartLockSurface(scene.cover, s.makers, s.lock.lock, scene.out.output);
            } else {
                StartCoveringSurface(scene.cover, s.makers, scene.out.output);
            }
            scene.phase = ScenePhase::kCovering;
            scene.arrivedAt = now;
            return true;
        }
        case ScenePhase::kCovering: {
            if (!scene.cover.configured) {
                if (now - scene.arrivedAt < kAnswerSeconds && !scene.cover.closed) return true;
                std::fprintf(stderr, "quorvain: cannot cover the output %s\n", Label(scene).c_str());
                return false;
            }
            SizeCoveringSurface(scene.cover, scene.out);
            scene.cover.reconfigured = false;
            if (!StartSceneRun(s, scene)) {
                std::fprintf(stderr, "quorvain: cannot cover the output %s\n", Label(scene).c_str());
                return false;
            }
            scene.phase = ScenePhase::kRunning;
            return true;
        }
        case ScenePhase::kRunning: {
            // Becoming the lock: once the lock surface is configured, the scene draws there, with the same context.
            if (scene.oldCover.surface && scene.cover.configured) {
                SizeCoveringSurface(scene.cover, scene.out);
                scene.cover.reconfigured = false;
                DestroyDrawable(s.egl, scene.drawable);
                if (scene.frameCallback) wl_callback_destroy(scene.frameCallback);
                scene.frameCallback = nullptr;
                scene.frameDue = true;
                if (!CreateDrawable(s.egl, scene.context, scene.cover.surface, DrawWidth(scene.cover),
                                    DrawHeight(scene.cover), scene.drawable)) {
                    return false;
                }
                DestroyCoveringSurface(scene.oldCover);
            }
            if (scene.oldCover.surface) return true;  // waiting for the lock surface
            if (scene.cover.reconfigured || ShapeChanged(scene)) {
                scene.restart = true;  // handled before the next step: the scene starts again in its new shape
                return true;
            }
            if (scene.run.setupDone && (!scene.frameDue || now < scene.run.nextFrameAt)) return true;
            EnterScene(s, scene);
            return StepModule(scene.run);
        }
        case ScenePhase::kEnded:
            return false;
    }
    return false;
}

// --- Becoming the lock ------------------------------------------------------------------------------------------

void BeginLock(Session& s) {
    StartSessionLock(s.lock, s.lockManager);
    s.lockRequested = true;
    s.input.lockActive = true;
    s.input.repeatKey = 0;
    for (auto& scene : s.scenes) {
        if (scene->phase == ScenePhase::kRunning) {
            scene->oldCover = scene->cover;
            scene->cover = CoveringSurface{};
            StartLockSurface(scene->cover, s.makers, s.lock.lock, scene->out.output);
        } else if (scene->phase == ScenePhase::kCovering) {
            // Not yet running: it starts again, on a lock surface.
            EndSceneRun(s, *scene, false);
            scene->phase = ScenePhase::kWaiting;
        }
    }
}

// --- The whole run --------------------------------------------------------------------------------------------

double NextWake(Session& s, double now) {
    double wake = now + 1.0;
    for (const auto& scene : s.scenes) {
        switch (scene->phase) {
            case ScenePhase::kWaiting:
                if (scene->out.done) wake = std::min(wake, scene->arrivedAt + kSettleSeconds);
                break;
            case ScenePhase::kCovering:
                wake = std::min(wake, scene->arrivedAt + kAnswerSeconds);
                break;
            case ScenePhase::kRunning:
                if (!scene->run.setupDone) return now;
                if (scene->frameDue) wake = std::min(wake, scene->run.nextFrameAt);
                break;
            case ScenePhase::kEnded:
                break;
        }
    }
    if (s.lockAt >= 0.0 && !s.lockRequested) wake = std::min(wake, s.lockAt);
    for (const auto& scene : s.scenes) {
        if (!scene->frameDue) wake = std::min(wake, scene->presentedAt + kHiddenSeconds);
    }
    const double repeat = RepeatHeldKey(s.input, now);
    if (repeat >= 0.0) wake = std::min(wake, repeat);
    if (!s.lockRequested && s.input.keyboard && !s.input.focused) {
        wake = std::min(wake, std::max(s.input.unfocusedSince, s.startedAt) + kKeyboardTakenSeconds);
    }
    return wake;
}

// Whether another program holds the keyboard: our exclusive overlay surfaces are shown and a seat with a keyboard
// gives it to none of them.
bool KeyboardTaken(const Session& s, double now) {
    if (s.lockRequested || !s.makers.layerShell || !s.input.keyboard || s.input.focused) return false;
    double shownAt = -1.0;
    for (const auto& scene : s.scenes) {
        if (scene->firstFrameAt >= 0.0 && scene->cover.layerSurface) {
            shownAt = shownAt < 0.0 ? scene->firstFrameAt : std::min(shownAt, scene->firstFrameAt);
        }
    }
    return shownAt >= 0.0 && now - std::max(shownAt, s.input.unfocusedSince) >= kKeyboardTakenSeconds;
}

// Whether nothing of the saver is shown: every running scene has waited long for the compositor to ask for its next
// frame.
bool SaverHidden(const Session& s, double now) {
    if (s.lockRequested) return false;
    bool any = false;
    for (const auto& scene : s.scenes) {
        if (scene->phase != ScenePhase::kRunning || !scene->run.setupDone || scene->oldCover.surface) continue;
        if (scene->frameDue || scene->run.framesDrawn == 0 || now - scene->presentedAt < kHiddenSeconds) return false;
        any = true;
    }
    return any;
}

int RunScenes(Session& s) {
    int status = 0;
    for (;;) {
        const double now = Now();
        if (s.connectionLost) {
            std::fprintf(stderr, "quorvain: the connection to the Wayland compositor was lost\n");
            status = 1;
            break;
        }
        if (StopRequested()) break;
        if (s.lockInput && s.lockRequested) {
            if (s.lock.finished) {
                if (!s.lock.locked) {
                    std::fprintf(stderr, "quorvain: the compositor would not lock the session (another program "
                                         "has locked it)\n");
                    status = s.lockAt >= 0.0 ? 0 : 1;
                }
                break;
            }
            if (s.lock.locked) SayReady(*s.handOver);
            if (LockInputPoll(*s.lockInput, now) == LockOutcome::kUnlock) {
                UnlockSession(s.lock);
                wl_display_roundtrip(s.display);
                break;
            }
        } else {
            if (s.input.used) break;
            const bool taken = KeyboardTaken(s, now), hidden = SaverHidden(s, now);
            if (s.lockAt >= 0.0 && (now >= s.lockAt || taken || hidden)) {
                // Another program holding the keyboard or the outputs showing none of the saver before its
                // time (another locker, the outputs off): it locks at once. Where another client holds the
                // lock, the compositor refuses ours, and the saver ends.
                BeginLock(s);
            } else if (taken || hidden) {
                if (s.o->verbose) {
                    std::printf(taken ? "quorvain: another program (a screen locker) holds the keyboard; the saver "
                                        "ends\n"
                                      : "quorvain: the compositor shows none of the saver (a screen locker); it "
                                        "ends\n");
                }
                break;
            } else if (!s.scenes.empty() && std::all_of(s.scenes.begin(), s.scenes.end(), [](const auto& scene) {
                           return scene->firstFrameAt >= 0.0 || scene->phase == ScenePhase::kEnded;
                       })) {
                SayReady(*s.handOver);
            }
        }
        // By index: a scene's step may read the compositor's events, and an output announced meanwhile adds one.
        for (size_t i = 0; i < s.scenes.size(); ++i) {
            OutputScene* scene = s.scenes[i].get();
            if (scene->removed || scene->restart) {
                // A lock surface is kept, and so is a saver's surface when the desktop is not the floor: only a
                // new picture of the desktop needs it out of the way.
                const bool keep = !scene->removed && scene->cover.surface &&
                                  (scene->cover.lockSurface != nullptr || !s.desktopFloor);
                EndSceneRun(s, *scene, keep);
                if (scene->removed) {
                    scene->phase = ScenePhase::kEnded;
                } else {
                    // A new shape: the scene starts again, on its lock surface, or on a new surface over a
                    // desktop given a moment to be drawn in its new shape.
                    scene->restart = false;
                    scene->phase = keep ? ScenePhase::kCovering : ScenePhase::kWaiting;
                    scene->arrivedLate = true;
                    scene->arrivedAt = now;
                }
                continue;
            }
            if (scene->phase != ScenePhase::kEnded && !AdvanceScene(s, *scene, now)) {
                EndSceneRun(s, *scene, false);
                scene->phase = ScenePhase::kEnded;
                // A scene whose frames are all drawn ends the run (--frames).
                if (scene->run.frames >= 0 && scene->run.framesDrawn >= scene->run.frames) return 0;
            }
        }
        // The outputs that went are forgotten.
        s.scenes.erase(std::remove_if(s.scenes.begin(), s.scenes.end(),
                                      [](const std::unique_ptr<OutputScene>& scene) {
                                          if (!scene->removed) return false;
                                          if (scene->out.output) wl_output_destroy(scene->out.output);
                                          return true;
                                      }),
                       s.scenes.end());
        const double wake = NextWake(s, Now());
        const double left = wake - Now();
        Pump(s, left <= 0.0 ? 0 : static_cast<int>(left * 1000.0) + 1);
    }
    return status;
}

void Teardown(Session& s) {
    for (auto& scene : s.scenes) {
        EndSceneRun(s, *scene, false);
        if (scene->out.output) wl_output_destroy(scene->out.output);
    }
    s.scenes.clear();
    AbandonSessionLock(s.lock);
    CloseEglDisplay(s.egl);
    ReleaseSeat(s.input);
    if (s.capture.screencopy) zwlr_screencopy_manager_v1_destroy(s.capture.screencopy);
    if (s.capture.copyCapture) ext_image_copy_capture_manager_v1_destroy(s.capture.copyCapture);
    if (s.capture.outputSources) ext_output_image_capture_source_manager_v1_destroy(s.capture.outputSources);
    if (s.lockManager) ext_session_lock_manager_v1_destroy(s.lockManager);
    if (s.makers.fractionalScales) wp_fractional_scale_manager_v1_destroy(s.makers.fractionalScales);
    if (s.makers.viewporter) wp_viewporter_destroy(s.makers.viewporter);
    if (s.makers.layerShell) zwlr_layer_shell_v1_destroy(s.makers.layerShell);
    if (s.makers.wmBase) xdg_wm_base_destroy(s.makers.wmBase);
    if (s.shm) wl_shm_destroy(s.shm);
    if (s.makers.compositor) wl_compositor_destroy(s.makers.compositor);
    if (s.registry) wl_registry_destroy(s.registry);
    if (s.display) {
        if (!s.connectionLost) wl_display_flush(s.display);
        wl_display_disconnect(s.display);
    }
}

void* GlLookup(void* library, const char* name) { return dlsym(library, name); }

}  // namespace

std::string SceneLabel(const OutputScene& scene) { return Label(scene); }

int RunWaylandSaver(HostHandOver& handOver) {
    const HostOptions& o = *handOver.options;
    Session s;
    s.handOver = &handOver;
    s.o = &o;
    s.startedAt = Now();
    s.input.graceFrom = s.startedAt;
    s.lockInput = handOver.lock;
    s.input.lock = s.lockInput;
    // A lock shows the desktop only when asked on the command line: it would show what was open.
    s.desktopFloor = s.lockInput ? (o.desktopFloor.given && o.desktopFloor.value != 0) : WaylandDesktopFloorAllowed(o);
    s.display = ConnectToCompositor();
    if (!s.display) return 1;
    s.registry = wl_display_get_registry(s.display);
    wl_registry_add_listener(s.registry, &kRegistryListener, &s);
    int status = 1;
    // The globals, then what the outputs and the seat say about themselves.
    const bool described = wl_display_roundtrip(s.display) >= 0 && wl_display_roundtrip(s.display) >= 0;
    // Outputs of a compositor too old to say when their description is whole have said it all by now.
    for (auto& scene : s.scenes) scene->out.done = true;
    if (!described) {
        std::fprintf(stderr, "quorvain: the Wayland compositor closed the connection\n");
    } else if (s.lockInput && !s.lockManager) {
        std::fprintf(stderr, "quorvain: this Wayland compositor cannot lock the session (it has no "
                             "ext-session-lock-v1); nothing was locked\n");
    } else if (!s.makers.compositor || (!s.lockInput && !s.makers.layerShell && !s.makers.wmBase) ||
               (s.lockInput && o.lockAfterSeconds > 0 && !s.makers.layerShell && !s.makers.wmBase)) {
        std::fprintf(stderr, "quorvain: the Wayland compositor offers neither layer-shell nor xdg-shell\n");
    } else if (!LoadWaylandGl(s.gl) || !OpenEglDisplay(s.egl, s.display) ||
               (s.lockInput && !BindPromptGlCalls(GlLookup, s.gl.library, s.promptGl))) {
        // Said already.
    } else if (s.lockInput && !LockInputKeyboard(*s.lockInput, ComposeLocale())) {
        std::fprintf(stderr, "quorvain: no keyboard map can be made, so no password could be typed; nothing was "
                             "locked\n");
    } else {
        if (s.lockInput) {
            if (o.lockAfterSeconds > 0) {
                s.lockAt = s.startedAt + o.lockAfterSeconds;
            } else {
                // The desktop's pictures, where the user asked for them, before the lock hides the desktop.
                if (s.desktopFloor) {
                    for (auto& scene : s.scenes) {
                        if (handOver.lent->desktop.rgba.empty()) TakeOutputPicture(s, *scene);
                    }
                }
                BeginLock(s);
            }
        }
        s.started = true;
        status = RunScenes(s);
        if (s.connectionLost) status = 1;
    }
    Teardown(s);
    UseHostFunctions(nullptr);
    return status;
}
