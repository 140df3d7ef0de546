// One output's saver: a surface covering the output (a layer-shell surface on the overlay layer, or a fullscreen
// toplevel where the compositor has no layer shell), an OpenGL context on it through EGL, and the module driven
// on it through the frame loop every host uses, paced by the compositor's frame callbacks. Before the surface
// maps, the output's own picture is taken for the floor where the compositor and the user allow it.

#include <EGL/egl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "contract/module_api.h"
#include "programs/connection_wayland.h"
#include "programs/run_module.h"
#include "programs/run_module_posix.h"
#include "programs/saver_wayland.h"
#include "programs/screencopy_picture_wayland.h"
// The layer shell names an argument `namespace`, a word C++ keeps for itself.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client.h"
#undef namespace
#include "wlr-screencopy-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace {

// Input in the first moments after the surface shows is not the user's answer to it: a key still being
// released, the pointer settling.
constexpr double kGraceSeconds = 0.5;
// Pointer travel (surface units) that counts as the user moving it; a desk's tremor does not.
constexpr double kPointerSlack = 10.0;
// A monitor plugged in while the saver runs shows its wallpaper only a moment after it appears.
constexpr double kSettleSeconds = 1.0;
// How long the compositor gets to answer a request we wait for (a configure, a screencopy).
constexpr int kAnswerMilliseconds = 3000;
// GL constants the host needs, kept here so that no GL header of one implementation is included.
constexpr unsigned kGlColorBufferBit = 0x4000;

struct GlCalls {
    HostGlCalls loop;  // the frame loop's
    void (*ColorMask)(unsigned char, unsigned char, unsigned char, unsigned char) = nullptr;
};

struct OutputState {
    wl_output* output = nullptr;
    int32_t modeWidth = 0;   // pixels of the current mode, before the transform
    int32_t modeHeight = 0;
    int32_t scale = 1;
    int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
    bool done = false;
    std::string name;        // the compositor's name for it (wl_output 4), for messages
};

struct Screencopy {
    ScreencopyBuffer layout;
    bool offered = false;       // a shm buffer layout we can read was offered
    bool copying = false;
    bool ready = false;
    bool failed = false;
    wl_buffer* buffer = nullptr;
    void* pixels = nullptr;
    size_t size = 0;
};

struct OutputSaver {
    WaylandHandOver* handOver = nullptr;
    uint32_t outputName = 0;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    wl_touch* touch = nullptr;
    OutputState out;

    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layerSurface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    bool configured = false;
    int32_t logicalWidth = 0;   // the surface's size as the compositor configured it
    int32_t logicalHeight = 0;
    int32_t bufferScale = 1;

    wl_egl_window* eglWindow = nullptr;
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLContext eglContext = EGL_NO_CONTEXT;
    EGLSurface eglSurface = EGL_NO_SURFACE;
    GlCalls gl;

    wl_callback* frameCallback = nullptr;
    bool frameDue = true;       // the compositor wants a frame (no callback pending)
    double startedAt = 0.0;     // when this process started
    double firstFrameAt = -1.0; // when its first frame went to the compositor
    bool pointerSeen = false;
    double pointerX = 0.0, pointerY = 0.0;

    bool userEnded = false;     // a key, pointer travel, a button or a touch after the grace period
    bool outputGone = false;    // the output was removed, or the compositor closed our surface
    bool connectionLost = false;
};

bool Stopped(const OutputSaver& s) {
    return s.userEnded || s.outputGone || s.connectionLost || StopRequested();
}

// The grace period runs from this process's start, not from its first frame: on a slow output the first frame
// may come seconds late, and a key pressed well after the other outputs showed the saver must still end it.
bool InGrace(const OutputSaver& s) { return Now() - s.startedAt < kGraceSeconds; }

void UserInput(OutputSaver& s) {
    if (!InGrace(s)) s.userEnded = true;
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

// --- The output -----------------------------------------------------------------------------------------------

void OutputGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t transform) {
    static_cast<OutputSaver*>(data)->out.transform = transform;
}
void OutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    OutputState& o = static_cast<OutputSaver*>(data)->out;
    o.modeWidth = width;
    o.modeHeight = height;
}
void OutputDone(void* data, wl_output*) { static_cast<OutputSaver*>(data)->out.done = true; }
void OutputScale(void* data, wl_output*, int32_t factor) {
    static_cast<OutputSaver*>(data)->out.scale = factor;
}
void OutputName(void* data, wl_output*, const char* name) { static_cast<OutputSaver*>(data)->out.name = name; }
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {OutputGeometry, OutputMode, OutputDone, OutputScale, OutputName,
                                            OutputDescription};

// --- Input: every event handled, as libwayland aborts on one without a handler ----------------------------------

void PointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    OutputSaver& s = *static_cast<OutputSaver*>(data);
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);  // no cursor over the saver
    s.pointerSeen = true;
    s.pointerX = wl_fixed_to_double(x);
    s.pointerY = wl_fixed_to_double(y);
}
void PointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void PointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    OutputSaver& s = *static_cast<OutputSaver*>(data);
    const double px = wl_fixed_to_double(x), py = wl_fixed_to_double(y);
    if (!s.pointerSeen || InGrace(s)) {
        // Where the pointer rests once the saver shows is where travel is measured from.
        s.pointerSeen = true;
        s.pointerX = px;
        s.pointerY = py;
        return;
    }
    if (std::hypot(px - s.pointerX, py - s.pointerY) > kPointerSlack) UserInput(s);
}
void PointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t) {
    UserInput(*static_cast<OutputSaver*>(data));
}
void PointerAxis(void* data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) { UserInput(*static_cast<OutputSaver*>(data)); }
void PointerFrame(void*, wl_pointer*) {}
void PointerAxisSource(void*, wl_pointer*, uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void PointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
void PointerAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}
const wl_pointer_listener kPointerListener = {PointerEnter,      PointerLeave,    PointerMotion,
                                              PointerButton,     PointerAxis,     PointerFrame,
                                              PointerAxisSource, PointerAxisStop, PointerAxisDiscrete,
                                              PointerAxisValue120};

void KeyboardKeymap(void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); }
void KeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void KeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
// A press or a release alike: a virtual keyboard's first key may arrive as its release only.
void KeyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {
    UserInput(*static_cast<OutputSaver*>(data));
}
void KeyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void KeyboardRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener = {KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                                KeyboardKey,    KeyboardModifiers, KeyboardRepeatInfo};

void TouchDown(void* data, wl_touch*, uint32_t, uint32_t, wl_surface*, int32_t, wl_fixed_t, wl_fixed_t) {
    UserInput(*static_cast<OutputSaver*>(data));
}
void TouchUp(void*, wl_touch*, uint32_t, uint32_t, int32_t) {}
void TouchMotion(void*, wl_touch*, uint32_t, int32_t, wl_fixed_t, wl_fixed_t) {}
void TouchFrame(void*, wl_touch*) {}
void TouchCancel(void*, wl_touch*) {}
void TouchShape(void*, wl_touch*, int32_t, wl_fixed_t, wl_fixed_t) {}
void TouchOrientation(void*, wl_touch*, int32_t, wl_fixed_t) {}
const wl_touch_listener kTouchListener = {TouchDown,   TouchUp,    TouchMotion,     TouchFrame,
                                          TouchCancel, TouchShape, TouchOrientation};

void SeatCapabilities(void* data, wl_seat* seat, uint32_t caps) {
    OutputSaver& s = *static_cast<OutputSaver*>(data);
    // A headless seat has no devices until a virtual one appears: devices are taken as they come and go.
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !s.pointer) {
        s.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(s.pointer, &kPointerListener, &s);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && s.pointer) {
        wl_pointer_destroy(s.pointer);
        s.pointer = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !s.keyboard) {
        s.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(s.keyboard, &kKeyboardListener, &s);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && s.keyboard) {
        wl_keyboard_destroy(s.keyboard);
        s.keyboard = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_TOUCH) && !s.touch) {
        s.touch = wl_seat_get_touch(seat);
        wl_touch_add_listener(s.touch, &kTouchListener, &s);
    } else if (!(caps & WL_SEAT_CAPABILITY_TOUCH) && s.touch) {
        wl_touch_destroy(s.touch);
        s.touch = nullptr;
    }
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {SeatCapabilities, SeatName};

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
    } else if (i == zwlr_screencopy_manager_v1_interface.name && !s.screencopy) {
        s.screencopy =
            BindGlobal<zwlr_screencopy_manager_v1>(registry, name, &zwlr_screencopy_manager_v1_interface, version, 3);
    } else if (i == wl_seat_interface.name && !s.seat) {
        // Up to the version whose pointer events the listener above handles.
        s.seat = BindGlobal<wl_seat>(registry, name, &wl_seat_interface, version, 7);
        wl_seat_add_listener(s.seat, &kSeatListener, &s);
    } else if (i == wl_output_interface.name && name == s.outputName && !s.out.output) {
        s.out.output = BindGlobal<wl_output>(registry, name, &wl_output_interface, version, 4);
        wl_output_add_listener(s.out.output, &kOutputListener, &s);
    }
}
void RegistryGlobalRemove(void* data, wl_registry*, uint32_t name) {
    OutputSaver& s = *static_cast<OutputSaver*>(data);
    if (name == s.outputName) s.outputGone = true;
}
const wl_registry_listener kRegistryListener = {RegistryGlobal, RegistryGlobalRemove};

// --- The output's picture ---------------------------------------------------------------------------------------

void CopyBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
                uint32_t stride) {
    Screencopy& c = *static_cast<Screencopy*>(data);
    if (c.offered) return;  // the first layout we can read is taken
    ScreencopyBuffer layout = c.layout;
    layout.format = format;
    layout.width = width > 16384 ? 0 : static_cast<int32_t>(width);
    layout.height = height > 16384 ? 0 : static_cast<int32_t>(height);
    layout.stride = stride > 16384u * 8u ? 0 : static_cast<int32_t>(stride);
    if (!ScreencopyLayoutUsable(layout)) return;
    c.layout = layout;
    c.offered = true;
}
void CopyFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    static_cast<Screencopy*>(data)->layout.yInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void CopyReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<Screencopy*>(data)->ready = true;
}
void CopyFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Screencopy*>(data)->failed = true; }
void CopyDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void CopyDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void CopyBufferDone(void*, zwlr_screencopy_frame_v1*) {}
const zwlr_screencopy_frame_v1_listener kCopyListener = {CopyBuffer, CopyFlags,  CopyReady,     CopyFailed,
                                                         CopyDamage, CopyDmabuf, CopyBufferDone};

// A shared-memory buffer of the offered layout, which the compositor copies the output into.
bool MakeCopyBuffer(OutputSaver& s, Screencopy& c) {
    c.size = static_cast<size_t>(c.layout.stride) * static_cast<size_t>(c.layout.height);
    const int fd = memfd_create("quorvain-screencopy", MFD_CLOEXEC);
    if (fd < 0) return false;
    bool made = false;
    if (ftruncate(fd, static_cast<off_t>(c.size)) == 0) {
        void* map = mmap(nullptr, c.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            c.pixels = map;
            wl_shm_pool* pool = wl_shm_create_pool(s.shm, fd, static_cast<int32_t>(c.size));
            c.buffer = wl_shm_pool_create_buffer(pool, 0, c.layout.width, c.layout.height, c.layout.stride,
                                                 c.layout.format);
            wl_shm_pool_destroy(pool);
            made = c.buffer != nullptr;
        }
    }
    close(fd);
    return made;
}

// The output as it looks now, before our surface covers it. False (the module then falls back to the wallpaper
// and the folder) when the compositor has no screencopy, offers no layout we read, or refuses.
bool TakeOutputPicture(OutputSaver& s, DesktopPicture* picture) {
    if (!s.screencopy || !s.shm || !s.out.output) return false;
    Screencopy c;
    c.layout.transform = s.out.transform;
    zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output(s.screencopy, 0, s.out.output);
    zwlr_screencopy_frame_v1_add_listener(frame, &kCopyListener, &c);
    // Every layout comes before buffer_done (version 3) or before the first round trip ends (older ones).
    wl_display_roundtrip(s.display);
    bool taken = false;
    if (c.offered && !c.failed && MakeCopyBuffer(s, c)) {
        zwlr_screencopy_frame_v1_copy(frame, c.buffer);
        if (PumpUntil(s, [&] { return c.ready || c.failed; }) && c.ready) {
            taken = ScreencopyToPicture(static_cast<const uint8_t*>(c.pixels), c.layout, picture);
        }
    }
    zwlr_screencopy_frame_v1_destroy(frame);
    if (c.buffer) wl_buffer_destroy(c.buffer);
    if (c.pixels) munmap(c.pixels, c.size);
    return taken;
}

// --- The surface ------------------------------------------------------------------------------------------------

void LayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
    OutputSaver& s = *static_cast<OutputSaver*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    s.logicalWidth = static_cast<int32_t>(width > 65535 ? 65535 : width);
    s.logicalHeight = static_cast<int32_t>(height > 65535 ? 65535 : height);
    s.configured = true;
}
void LayerClosed(void* data, zwlr_layer_surface_v1*) { static_cast<OutputSaver*>(data)->outputGone = true; }
const zwlr_layer_surface_v1_listener kLayerListener = {LayerConfigure, LayerClosed};

void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    OutputSaver& s = *static_cast<OutputSaver*>(data);
    // Zero leaves the size to us: the output's own.
    if (width > 0 && height > 0) {
        s.logicalWidth = width;
        s.logicalHeight = height;
    }
}
void ToplevelClose(void* data, xdg_toplevel*) { static_cast<OutputSaver*>(data)->userEnded = true; }
void ToplevelConfigureBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelWmCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {ToplevelConfigure, ToplevelClose, ToplevelConfigureBounds,
                                                 ToplevelWmCapabilities};
void XdgSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    static_cast<OutputSaver*>(data)->configured = true;
}
const xdg_surface_listener kXdgSurfaceListener = {XdgSurfaceConfigure};

// The output's size as the user sees it, in surface units: its mode turned by the transform, over its scale.
void LogicalOutputSize(const OutputState& o, int32_t* width, int32_t* height) {
    const bool turned = (o.transform & 1) != 0;
    const int32_t scale = o.scale > 0 ? o.scale : 1;
    *width = (turned ? o.modeHeight : o.modeWidth) / scale;
    *height = (turned ? o.modeWidth : o.modeHeight) / scale;
}

bool CreateCoveringSurface(OutputSaver& s) {
    s.surface = wl_compositor_create_surface(s.compositor);
    if (s.layerShell) {
        s.layerSurface = zwlr_layer_shell_v1_get_layer_surface(s.layerShell, s.surface, s.out.output,
                                                               ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "quorvain");
        zwlr_layer_surface_v1_add_listener(s.layerSurface, &kLayerListener, &s);
        zwlr_layer_surface_v1_set_anchor(s.layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_size(s.layerSurface, 0, 0);
        zwlr_layer_surface_v1_set_exclusive_zone(s.layerSurface, -1);  // over panels too
        zwlr_layer_surface_v1_set_keyboard_interactivity(s.layerSurface, 1);  // exclusive
    } else {
        s.xdgSurface = xdg_wm_base_get_xdg_surface(s.wmBase, s.surface);
        xdg_surface_add_listener(s.xdgSurface, &kXdgSurfaceListener, &s);
        s.toplevel = xdg_surface_get_toplevel(s.xdgSurface);
        xdg_toplevel_add_listener(s.toplevel, &kToplevelListener, &s);
        xdg_toplevel_set_title(s.toplevel, "Quorvain Screensaver");
        xdg_toplevel_set_app_id(s.toplevel, "quorvain");
        xdg_toplevel_set_fullscreen(s.toplevel, s.out.output);
    }
    wl_surface_commit(s.surface);
    if (!PumpUntil(s, [&] { return s.configured; })) return false;
    int32_t width = 0, height = 0;
    LogicalOutputSize(s.out, &width, &height);
    if (s.logicalWidth <= 0 || s.logicalHeight <= 0) {
        s.logicalWidth = width;
        s.logicalHeight = height;
    }
    // An output that reports no size still gets a surface: the smallest one, which the compositor stretches.
    if (s.logicalWidth <= 0) s.logicalWidth = 1;
    if (s.logicalHeight <= 0) s.logicalHeight = 1;
    // Drawn at the output's own pixels, so that a HiDPI output is sharp; within what OpenGL draws on.
    s.bufferScale = s.out.scale > 0 ? s.out.scale : 1;
    while (s.bufferScale > 1 && (int64_t{s.logicalWidth} * s.bufferScale > 16384 ||
                                 int64_t{s.logicalHeight} * s.bufferScale > 16384)) {
        --s.bufferScale;
    }
    if (s.bufferScale > 1) wl_surface_set_buffer_scale(s.surface, s.bufferScale);
    return true;
}

int DrawWidth(const OutputSaver& s) { return s.logicalWidth * s.bufferScale < 16384 ? s.logicalWidth * s.bufferScale : 16384; }
int DrawHeight(const OutputSaver& s) {
    return s.logicalHeight * s.bufferScale < 16384 ? s.logicalHeight * s.bufferScale : 16384;
}

// --- OpenGL through EGL -----------------------------------------------------------------------------------------

// A config with exactly 8 bits for each of red, green, blue and alpha: deeper or alpha-less ones have come out
// black on some compositors.
bool ChooseConfig(EGLDisplay display, EGLConfig* chosen) {
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                             EGL_GREEN_SIZE,   8,              EGL_BLUE_SIZE,       8,              EGL_ALPHA_SIZE, 8,
                             EGL_DEPTH_SIZE,   16,             EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, configs, 64, &count) || count < 1) return false;
    for (EGLint i = 0; i < count; ++i) {
        EGLint r = 0, g = 0, b = 0, a = 0;
        eglGetConfigAttrib(display, configs[i], EGL_RED_SIZE, &r);
        eglGetConfigAttrib(display, configs[i], EGL_GREEN_SIZE, &g);
        eglGetConfigAttrib(display, configs[i], EGL_BLUE_SIZE, &b);
        eglGetConfigAttrib(display, configs[i], EGL_ALPHA_SIZE, &a);
        if (r == 8 && g == 8 && b == 8 && a == 8) {
            *chosen = configs[i];
            return true;
        }
    }
    return false;
}

template <typename Fn>
bool BindGl(void* library, Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
}

// The module's GL calls bind to the library loaded here with its symbols global, as in the X11 host.
bool LoadGl(GlCalls& gl) {
    void* library = dlopen("libGL.so.1", RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        std::fprintf(stderr, "quorvain: cannot load libGL.so.1: %s\n", dlerror());
        return false;
    }
    return BindHostGlCalls(library, gl.loop) && BindGl(library, gl.ColorMask, "glColorMask");
}

bool CreateContext(OutputSaver& s) {
    s.eglDisplay = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(s.display));
    EGLConfig config = nullptr;
    if (s.eglDisplay == EGL_NO_DISPLAY || !eglInitialize(s.eglDisplay, nullptr, nullptr) ||
        !eglBindAPI(EGL_OPENGL_API) || !ChooseConfig(s.eglDisplay, &config)) {
        std::fprintf(stderr, "quorvain: no OpenGL on this Wayland display (EGL error 0x%x)\n", eglGetError());
        return false;
    }
    s.eglContext = eglCreateContext(s.eglDisplay, config, EGL_NO_CONTEXT, nullptr);
    s.eglWindow = wl_egl_window_create(s.surface, DrawWidth(s), DrawHeight(s));
    if (s.eglContext != EGL_NO_CONTEXT && s.eglWindow) {
        s.eglSurface = eglCreateWindowSurface(s.eglDisplay, config, reinterpret_cast<EGLNativeWindowType>(s.eglWindow),
                                              nullptr);
    }
    if (s.eglSurface == EGL_NO_SURFACE || !eglMakeCurrent(s.eglDisplay, s.eglSurface, s.eglSurface, s.eglContext)) {
        std::fprintf(stderr, "quorvain: cannot draw on the Wayland surface (EGL error 0x%x)\n", eglGetError());
        return false;
    }
    // Frames are paced by the compositor's frame callbacks, which this host waits for with its other events; a
    // swap that waited on its own would hold up the input.
    eglSwapInterval(s.eglDisplay, 0);
    return true;
}

void Teardown(OutputSaver& s) {
    if (s.eglDisplay != EGL_NO_DISPLAY) {
        eglMakeCurrent(s.eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (s.eglSurface != EGL_NO_SURFACE) eglDestroySurface(s.eglDisplay, s.eglSurface);
        if (s.eglContext != EGL_NO_CONTEXT) eglDestroyContext(s.eglDisplay, s.eglContext);
        eglTerminate(s.eglDisplay);
    }
    if (s.eglWindow) wl_egl_window_destroy(s.eglWindow);
    if (s.frameCallback) wl_callback_destroy(s.frameCallback);
    if (s.layerSurface) zwlr_layer_surface_v1_destroy(s.layerSurface);
    if (s.toplevel) xdg_toplevel_destroy(s.toplevel);
    if (s.xdgSurface) xdg_surface_destroy(s.xdgSurface);
    if (s.surface) wl_surface_destroy(s.surface);
    if (s.pointer) wl_pointer_destroy(s.pointer);
    if (s.keyboard) wl_keyboard_destroy(s.keyboard);
    if (s.touch) wl_touch_destroy(s.touch);
    if (s.seat) wl_seat_destroy(s.seat);
    if (s.out.output) wl_output_destroy(s.out.output);
    if (s.screencopy) zwlr_screencopy_manager_v1_destroy(s.screencopy);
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
    const int w = DrawWidth(s), h = DrawHeight(s);
    if (w != *width || h != *height) {
        wl_egl_window_resize(s.eglWindow, w, h, 0, 0);
        *width = w;
        *height = h;
    }
    return !Stopped(s);
}

void AfterDraw(void* host, long, int, int) {
    // Whatever the module blended into the alpha channel, the compositor is given an opaque frame.
    const GlCalls& gl = static_cast<OutputSaver*>(host)->gl;
    gl.ColorMask(0, 0, 0, 1);
    gl.loop.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.loop.Clear(kGlColorBufferBit);
    gl.ColorMask(1, 1, 1, 1);
}

void Present(void* host) {
    OutputSaver& s = *static_cast<OutputSaver*>(host);
    s.frameCallback = wl_surface_frame(s.surface);
    wl_callback_add_listener(s.frameCallback, &kFrameListener, &s);
    s.frameDue = false;
    eglSwapBuffers(s.eglDisplay, s.eglSurface);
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

int RunModuleOnSurface(OutputSaver& s) {
    const HostOptions& o = *s.handOver->options;
    ModuleApi api{};
    void* module = OpenModule(o.run.modulePath, "quorvain", api);
    if (!module) return 1;
    ModuleRun run;
    run.api = &api;
    run.instance = module;
    run.width = DrawWidth(s);
    run.height = DrawHeight(s);
    run.gl = s.gl.loop;
    run.frames = o.run.frames;
    PaceByDefault(run, true, o.run.fps, o.delayMicroseconds * 1e-6, o.delayGiven);
    run.chores.fpsOverlay = o.fpsOverlay;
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
                                  (s.layerSurface ? " on the overlay layer" : " in a fullscreen window") + ")";
        PrintFrameTimeLine(label.c_str(), run, false);
        if (s.firstFrameAt >= 0.0) {
            std::printf("%s: first frame %.0f ms after the start\n", label.c_str(),
                        (s.firstFrameAt - s.startedAt) * 1000.0);
        }
        std::fflush(stdout);
    }
    CloseModule(module);
    return 0;
}

}  // namespace

int RunOutputSaver(WaylandHandOver& handOver, uint32_t outputName, bool arrived) {
    OutputSaver s;
    s.startedAt = Now();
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
        if (CreateCoveringSurface(s) && LoadGl(s.gl) && CreateContext(s)) {
            handOver.lent->screenWidth = DrawWidth(s);
            handOver.lent->screenHeight = DrawHeight(s);
            status = RunModuleOnSurface(s);
        } else if (!Stopped(s)) {
            std::fprintf(stderr, "quorvain: cannot cover the output %s\n",
                         s.out.name.empty() ? std::to_string(outputName).c_str() : s.out.name.c_str());
        }
        if (s.outputGone) status = kOutputSaverGone;
        if (StopRequested() || s.userEnded) status = 0;
    }
    if (s.connectionLost) status = 1;
    Teardown(s);
    return status;
}
