#include "programs/wayland/surface_wayland.h"

namespace {

void LayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
    CoveringSurface& c = *static_cast<CoveringSurface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    c.logicalWidth = static_cast<int32_t>(width > 65535 ? 65535 : width);
    c.logicalHeight = static_cast<int32_t>(height > 65535 ? 65535 : height);
    c.configured = true;
}
void LayerClosed(void* data, zwlr_layer_surface_v1*) { static_cast<CoveringSurface*>(data)->closed = true; }
const zwlr_layer_surface_v1_listener kLayerListener = {LayerConfigure, LayerClosed};

void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    CoveringSurface& c = *static_cast<CoveringSurface*>(data);
    // Zero leaves the size to us: the output's own.
    if (width > 0 && height > 0) {
        c.logicalWidth = width;
        c.logicalHeight = height;
    }
}
void ToplevelClose(void* data, xdg_toplevel*) { static_cast<CoveringSurface*>(data)->closeAsked = true; }
void ToplevelConfigureBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelWmCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {ToplevelConfigure, ToplevelClose, ToplevelConfigureBounds,
                                                 ToplevelWmCapabilities};
void XdgSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    static_cast<CoveringSurface*>(data)->configured = true;
}
const xdg_surface_listener kXdgSurfaceListener = {XdgSurfaceConfigure};

int DrawSide(int32_t logical, int32_t scale) {
    return logical * scale < kMostDrawingSide ? logical * scale : kMostDrawingSide;
}

}  // namespace

void StartCoveringSurface(CoveringSurface& c, wl_compositor* compositor, zwlr_layer_shell_v1* layerShell,
                          xdg_wm_base* wmBase, wl_output* output) {
    c.surface = wl_compositor_create_surface(compositor);
    if (layerShell) {
        c.layerSurface = zwlr_layer_shell_v1_get_layer_surface(layerShell, c.surface, output,
                                                               ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "quorvain");
        zwlr_layer_surface_v1_add_listener(c.layerSurface, &kLayerListener, &c);
        zwlr_layer_surface_v1_set_anchor(c.layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_size(c.layerSurface, 0, 0);
        zwlr_layer_surface_v1_set_exclusive_zone(c.layerSurface, -1);  // over panels too
        zwlr_layer_surface_v1_set_keyboard_interactivity(c.layerSurface, 1);  // exclusive
    } else {
        c.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase, c.surface);
        xdg_surface_add_listener(c.xdgSurface, &kXdgSurfaceListener, &c);
        c.toplevel = xdg_surface_get_toplevel(c.xdgSurface);
        xdg_toplevel_add_listener(c.toplevel, &kToplevelListener, &c);
        xdg_toplevel_set_title(c.toplevel, "Quorvain Screensaver");
        xdg_toplevel_set_app_id(c.toplevel, "quorvain");
        xdg_toplevel_set_fullscreen(c.toplevel, output);
    }
    wl_surface_commit(c.surface);
}

void SizeCoveringSurface(CoveringSurface& c, const OutputState& output) {
    int32_t width = 0, height = 0;
    LogicalOutputSize(output, &width, &height);
    if (c.logicalWidth <= 0 || c.logicalHeight <= 0) {
        c.logicalWidth = width;
        c.logicalHeight = height;
    }
    // An output that reports no size still gets a surface: the smallest one, which the compositor stretches.
    if (c.logicalWidth <= 0) c.logicalWidth = 1;
    if (c.logicalHeight <= 0) c.logicalHeight = 1;
    // Drawn at the output's own pixels, within what OpenGL draws on.
    c.bufferScale = output.scale > 0 ? output.scale : 1;
    while (c.bufferScale > 1 && (int64_t{c.logicalWidth} * c.bufferScale > kMostDrawingSide ||
                                 int64_t{c.logicalHeight} * c.bufferScale > kMostDrawingSide)) {
        --c.bufferScale;
    }
    if (c.bufferScale > 1) wl_surface_set_buffer_scale(c.surface, c.bufferScale);
}

int DrawWidth(const CoveringSurface& c) { return DrawSide(c.logicalWidth, c.bufferScale); }
int DrawHeight(const CoveringSurface& c) { return DrawSide(c.logicalHeight, c.bufferScale); }

void DestroyCoveringSurface(CoveringSurface& c) {
    if (c.layerSurface) zwlr_layer_surface_v1_destroy(c.layerSurface);
    if (c.toplevel) xdg_toplevel_destroy(c.toplevel);
    if (c.xdgSurface) xdg_surface_destroy(c.xdgSurface);
    if (c.surface) wl_surface_destroy(c.surface);
}
