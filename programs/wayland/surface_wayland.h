#pragma once
#include <wayland-client.h>

#include <cstdint>

#include "programs/wayland/output_wayland.h"
#include "programs/wayland/shells_wayland.h"

// The surface that covers one output: a layer-shell surface on the overlay layer, above panels and every window,
// or a fullscreen toplevel on that output where the compositor has no layer shell. It is drawn at the output's own
// pixels, so that a HiDPI output is sharp.

struct CoveringSurface {
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layerSurface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    bool configured = false;     // the compositor has said how it is to be, and it was acknowledged
    int32_t logicalWidth = 0;    // the surface's size as the compositor configured it, surface units
    int32_t logicalHeight = 0;
    int32_t bufferScale = 1;     // drawing pixels a surface unit
    bool closed = false;         // the compositor closed the layer surface (its output is going)
    bool closeAsked = false;     // the toplevel was asked to close, as a user closes a window
};

// The most pixels a side that is drawn.
constexpr int32_t kMostDrawingSide = 16384;

// Makes the surface on the layer shell when there is one, else on the xdg shell, and commits it; the caller
// waits until `configured` before SizeCoveringSurface.
void StartCoveringSurface(CoveringSurface& c, wl_compositor* compositor, zwlr_layer_shell_v1* layerShell,
                          xdg_wm_base* wmBase, wl_output* output);

// Once configured: the size the compositor chose, else the output's own, and the scale it is drawn at.
void SizeCoveringSurface(CoveringSurface& c, const OutputState& output);

// The drawing's size in pixels, within kMostDrawingSide a side.
int DrawWidth(const CoveringSurface& c);
int DrawHeight(const CoveringSurface& c);

void DestroyCoveringSurface(CoveringSurface& c);
