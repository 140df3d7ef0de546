#pragma once
#include <wayland-client.h>

#include <cstdint>

// What our Wayland programs (the saver, the lock and the idle watch) share about their
// connection to the compositor.

// Connects to the compositor WAYLAND_DISPLAY names: null after saying so on standard error.
wl_display* ConnectToCompositor();

// Reads and handles what the compositor sent, waiting at most `timeoutMs` (-1: until something comes) for it or
// for one of `wakeFds` (entries < 0 are left out) to become readable; what woke it on those is the caller's to
// read. False once the connection is lost.
bool PumpCompositor(wl_display* display, const int* wakeFds, int wakeCount, int timeoutMs);

// Binds a global at the version offered or the one whose events we handle, whichever is older.
template <typename T>
T* BindGlobal(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t offered,
              uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, offered < wanted ? offered : wanted));
}
