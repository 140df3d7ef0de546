/*
 * Makes the surface that covers an output, takes in what the compositor says of it, and works out
 * how many pixels to draw. A start function creates the Wayland objects and hooks up listeners; as
 * events are dispatched, these write sizes, scale and flags into the shared CoveringSurface. Once
 * `configured` is set, SizeCoveringSurface turns that state into a drawing size and the scale or
 * viewport that maps it onto the surface. A later change of size, or of scale that alters the
 * drawing, raises `reconfigured`, which nothing here clears short of DestroyCoveringSurface.
 */
#include "programs/wayland/surface_wayland.h"

#include <cmath>

namespace {

int32_t Within(double pixels);

// Shared by the layer and lock surfaces, whose events carry unsigned sizes; the clamp to 65535
// keeps the casts within int32. A zero is stored as it is, for SizeCoveringSurface to replace.
void Configured(CoveringSurface& c, uint32_t width, uint32_t height) {
    const int32_t w = static_cast<int32_t>(width > 65535 ? 65535 : width);
    const int32_t h = static_cast<int32_t>(height > 65535 ? 65535 : height);
    // The first configure is not a change, and neither is a repeat of the same size.
    if (c.configured && (w != c.logicalWidth || h != c.logicalHeight)) c.reconfigured = true;
    c.logicalWidth = w;
    c.logicalHeight = h;
    c.configured = true;
}

void LayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    Configured(*static_cast<CoveringSurface*>(data), width, height);
}
void LayerClosed(void* data, zwlr_layer_surface_v1*) { static_cast<CoveringSurface*>(data)->closed = true; }
const zwlr_layer_surface_v1_listener kLayerListener = {LayerConfigure, LayerClosed};

void LockConfigure(void* data, ext_session_lock_surface_v1* lock, uint32_t serial, uint32_t width,
                   uint32_t height) {
    ext_session_lock_surface_v1_ack_configure(lock, serial);
    Configured(*static_cast<CoveringSurface*>(data), width, height);
}
const ext_session_lock_surface_v1_listener kLockSurfaceListener = {LockConfigure};

// Only stores the size: the xdg_surface configure that follows closes the sequence, and
// XdgSurfaceConfigure acknowledges it and sets `configured`.
void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    CoveringSurface& c = *static_cast<CoveringSurface*>(data);
    // Zero leaves the size to us: the output's own.
    if (width > 0 && height > 0) {
        if (c.configured && (width != c.logicalWidth || height != c.logicalHeight)) c.reconfigured = true;
        c.logicalWidth = width;
        c.logicalHeight = height;
    }
}
void ToplevelClose(void* data, xdg_toplevel*) { static_cast<CoveringSurface*>(data)->closeAsked = true; }
// Nothing to do for these two events, but libwayland aborts when an event arrives whose listener
// entry is null.
void ToplevelConfigureBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelWmCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {ToplevelConfigure, ToplevelClose, ToplevelConfigureBounds,
                                                 ToplevelWmCapabilities};
void XdgSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    static_cast<CoveringSurface*>(data)->configured = true;
}
const xdg_surface_listener kXdgSurfaceListener = {XdgSurfaceConfigure};

// The scale comes in 120ths, so 180 means 1.5; it is held between 120 (1) and 960 (8).
void PreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
    CoveringSurface& c = *static_cast<CoveringSurface*>(data);
    // Within 1/120 and 8 times: anything else is not a scale a monitor has.
    const uint32_t kept = scale < 120 ? 120 : scale > 960 ? 960 : scale;
    // A new scale matters once the drawing's size would change with it: the first word of a compositor that says
    // the scale only after the surface is shown (scale 1 on an output drawn at 1) changes nothing.
    if (c.configured && kept != c.preferredScale120 && c.drawWidth > 0 &&
        (Within(c.logicalWidth * (kept / 120.0)) != c.drawWidth ||
         Within(c.logicalHeight * (kept / 120.0)) != c.drawHeight)) {
        // For example, a 1920x1080 surface drawn at 1920x1080 that is told 180 would need
        // 2880x1620, so it must be sized again.
        c.reconfigured = true;
    }
    c.preferredScale120 = kept;
}
const wp_fractional_scale_v1_listener kFractionalScaleListener = {PreferredScale};

// The viewport and the fractional scale are made together or not at all. The listeners keep the
// address of `c`, so it must not move until DestroyCoveringSurface.
void Prepare(CoveringSurface& c, const SurfaceMakers& makers) {
    c.surface = wl_compositor_create_surface(makers.compositor);
    // The fractional scale is used only where the drawing can be mapped onto the surface.
    if (makers.viewporter && makers.fractionalScales) {
        c.viewport = wp_viewporter_get_viewport(makers.viewporter, c.surface);
        c.fractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(makers.fractionalScales, c.surface);
        wp_fractional_scale_v1_add_listener(c.fractionalScale, &kFractionalScaleListener, &c);
    }
}

// Rounds halves up, then keeps the side from 1 to kMostDrawingSide: 1366 * 1.25 = 1707.5 gives
// 1708.
int32_t Within(double pixels) {
    const double rounded = std::floor(pixels + 0.5);
    return rounded < 1.0 ? 1 : rounded > kMostDrawingSide ? kMostDrawingSide : static_cast<int32_t>(rounded);
}

}  // namespace

void StartCoveringSurface(CoveringSurface& c, const SurfaceMakers& makers, wl_output* output) {
    Prepare(c, makers);
    if (makers.layerShell) {
        c.layerSurface = zwlr_layer_shell_v1_get_layer_surface(makers.layerShell, c.surface, output,
                                                               ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "quorvain");
        zwlr_layer_surface_v1_add_listener(c.layerSurface, &kLayerListener, &c);
        zwlr_layer_surface_v1_set_anchor(c.layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // Zero leaves both sides to the compositor, which the protocol permits only with opposite
        // edges anchored, as above.
        zwlr_layer_surface_v1_set_size(c.layerSurface, 0, 0);
        zwlr_layer_surface_v1_set_exclusive_zone(c.layerSurface, -1);  // over panels too
        zwlr_layer_surface_v1_set_keyboard_interactivity(c.layerSurface, 1);  // exclusive
    } else {
        c.xdgSurface = xdg_wm_base_get_xdg_surface(makers.wmBase, c.surface);
        xdg_surface_add_listener(c.xdgSurface, &kXdgSurfaceListener, &c);
        c.toplevel = xdg_surface_get_toplevel(c.xdgSurface);
        xdg_toplevel_add_listener(c.toplevel, &kToplevelListener, &c);
        xdg_toplevel_set_title(c.toplevel, "Quorvain Screensaver");
        xdg_toplevel_set_app_id(c.toplevel, "quorvain");
        xdg_toplevel_set_fullscreen(c.toplevel, output);
    }
    // Commits with no buffer attached: this asks for the first configure, and attaching a buffer
    // before that is a protocol error.
    wl_surface_commit(c.surface);
}

// Unlike StartCoveringSurface, no commit is made here: creating the lock surface is enough to
// bring its configure, and a commit before the first acknowledgement is a protocol error.
void StartLockSurface(CoveringSurface& c, const SurfaceMakers& makers, ext_session_lock_v1* lock, wl_output* output) {
    Prepare(c, makers);
    c.lockSurface = ext_session_lock_v1_get_lock_surface(lock, c.surface, output);
    ext_session_lock_surface_v1_add_listener(c.lockSurface, &kLockSurfaceListener, &c);
}

void SizeCoveringSurface(CoveringSurface& c, const OutputState& output) {
    int32_t width = 0, height = 0;
    LogicalOutputSize(output, &width, &height);
    // If either side is missing, both come from the output, so that the two belong together.
    if (c.logicalWidth <= 0 || c.logicalHeight <= 0) {
        c.logicalWidth = width;
        c.logicalHeight = height;
    }
    // An output that reports no size still gets a surface: the smallest one, which the compositor stretches.
    if (c.logicalWidth <= 0) c.logicalWidth = 1;
    if (c.logicalHeight <= 0) c.logicalHeight = 1;
    if (c.viewport && c.preferredScale120 > 0) {
        // The output's real pixels at its fractional scale, mapped onto the surface by the viewport.
        const double scale = c.preferredScale120 / 120.0;
        // The viewport's destination alone sets the surface's size here, so the buffer scale stays
        // 1. With 180, a 1920x1080 surface gets a 2880x1620 drawing.
        c.bufferScale = 1;
        wl_surface_set_buffer_scale(c.surface, 1);
        c.drawWidth = Within(c.logicalWidth * scale);
        c.drawHeight = Within(c.logicalHeight * scale);
        wp_viewport_set_destination(c.viewport, c.logicalWidth, c.logicalHeight);
        return;
    }
    // -1, -1 unsets the destination, so that the size follows from the buffer and its scale again.
    if (c.viewport) wp_viewport_set_destination(c.viewport, -1, -1);
    // Drawn at the output's own pixels, within what OpenGL draws on.
    c.bufferScale = output.scale > 0 ? output.scale : 1;
    // Steps down by whole scales: 7680 wide at 3 would be 23040, over 16384, so 2 is used and
    // 15360 drawn. The 64-bit product cannot overflow.
    while (c.bufferScale > 1 && (int64_t{c.logicalWidth} * c.bufferScale > kMostDrawingSide ||
                                 int64_t{c.logicalHeight} * c.bufferScale > kMostDrawingSide)) {
        --c.bufferScale;
    }
    wl_surface_set_buffer_scale(c.surface, c.bufferScale);
    c.drawWidth = Within(static_cast<double>(c.logicalWidth) * c.bufferScale);
    c.drawHeight = Within(static_cast<double>(c.logicalHeight) * c.bufferScale);
}

int DrawWidth(const CoveringSurface& c) { return c.drawWidth; }
int DrawHeight(const CoveringSurface& c) { return c.drawHeight; }

// Role objects go before the wl_surface and the toplevel before its xdg_surface, as the protocols
// demand. The reset at the end makes a second call harmless and lets the struct be started anew.
void DestroyCoveringSurface(CoveringSurface& c) {
    if (c.fractionalScale) wp_fractional_scale_v1_destroy(c.fractionalScale);
    if (c.viewport) wp_viewport_destroy(c.viewport);
    if (c.lockSurface) ext_session_lock_surface_v1_destroy(c.lockSurface);
    if (c.layerSurface) zwlr_layer_surface_v1_destroy(c.layerSurface);
    if (c.toplevel) xdg_toplevel_destroy(c.toplevel);
    if (c.xdgSurface) xdg_surface_destroy(c.xdgSurface);
    if (c.surface) wl_surface_destroy(c.surface);
    c = CoveringSurface{};
}
