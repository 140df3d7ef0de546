#pragma once
// The shells a surface that covers an output is made with: wlr-layer-shell where the compositor has it, else
// xdg-shell's fullscreen toplevel. The layer shell names an argument `namespace`, a word C++ keeps for itself.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client.h"
#undef namespace
#include "xdg-shell-client.h"
