#pragma once
#include <wayland-client.h>

#include <cstdint>

#include "programs/wayland/output_wayland.h"
#include "programs/wayland/shells_wayland.h"

// The surface that covers one output: a layer-shell surface on the overlay layer, above panels and every window,
// or a fullscreen toplevel on that output where the compositor has no layer shell, or, while the session is locked,
// the output's lock surface (ext-session-lock-v1), the one thing a locked compositor shows there. It is drawn at
// the output's own pixels, so that a HiDPI output is sharp: at a fractional scale where the compositor says one
// (wp_fractional_scale_v1) and can map the drawing onto the surface (wp_viewporter), else at the whole scale.

struct CoveringSurface {
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layerSurface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    ext_session_lock_surface_v1* lockSurface = nullptr;
    wp_viewport* viewport = nullptr;               // the drawing mapped onto the surface's size
    wp_fractional_scale_v1* fractionalScale = nullptr;
    bool configured = false;     // the compositor has said how it is to be, and it was acknowledged
    bool reconfigured = false;   // it has said so again since (a new size); the owner clears it
    int32_t logicalWidth = 0;    // the surface's size as the compositor configured it, surface units
    int32_t logicalHeight = 0;
    int32_t bufferScale = 1;     // drawing pixels a surface unit, when drawn at a whole scale
    uint32_t preferredScale120 = 0;  // the compositor's preferred scale in 120ths (0: it said none)
    int32_t drawWidth = 0;       // the drawing's size in pixels (SizeCoveringSurface)
    int32_t drawHeight = 0;
    bool closed = false;         // the compositor closed the layer surface (its output is going)
    bool closeAsked = false;     // the toplevel was asked to close, as a user closes a window
};

// The most pixels a side that is drawn.
constexpr int32_t kMostDrawingSide = 16384;

// What a surface can be made with: the compositor's globals (null where it has none).
struct SurfaceMakers {
    wl_compositor* compositor = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalScales = nullptr;
};

// Makes the surface on the layer shell when there is one, else on the xdg shell, and commits it; the caller
// waits until `configured` before SizeCoveringSurface.
void StartCoveringSurface(CoveringSurface& c, const SurfaceMakers& makers, wl_output* output);

// Makes the output's lock surface of `lock`, and commits it; the caller waits until `configured`.
void StartLockSurface(CoveringSurface& c, const SurfaceMakers& makers, ext_session_lock_v1* lock, wl_output* output);

// Once configured: the size the compositor chose, else the output's own, and the pixels it is drawn at.
void SizeCoveringSurface(CoveringSurface& c, const OutputState& output);

// The drawing's size in pixels, within kMostDrawingSide a side.
int DrawWidth(const CoveringSurface& c);
int DrawHeight(const CoveringSurface& c);

void DestroyCoveringSurface(CoveringSurface& c);
