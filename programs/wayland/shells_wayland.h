#pragma once
// The protocols a surface that covers an output is made with: wlr-layer-shell where the compositor has it, else
// xdg-shell's fullscreen toplevel, and ext-session-lock-v1's lock surfaces while the session is locked; the
// viewport and fractional scale that draw it at the output's real pixels. The layer shell names an argument
// `namespace`, a word C++ keeps for itself.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client.h"
#undef namespace
#include "ext-session-lock-v1-client.h"
#include "fractional-scale-v1-client.h"
#include "viewporter-client.h"
#include "xdg-shell-client.h"
