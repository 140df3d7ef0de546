/*
 * Opens the connection to the compositor and pumps it, one poll waiting on its socket and on the
 * caller's wake descriptors together.
 */
#include "programs/wayland/connection_wayland.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

wl_display* ConnectToCompositor() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        const char* socket = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "quorvain: cannot connect to the Wayland compositor %s\n",
                     socket && *socket ? socket : "(WAYLAND_DISPLAY is not set)");
    }
    return display;
}

bool PumpCompositor(wl_display* display, const int* wakeFds, int wakeCount, int timeoutMs) {
    // A read can be announced only while the queue is empty, so queued events are handled first;
    // once that succeeds, each path ends in one read or one cancel.
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) return false;
    }
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display);
        return false;
    }
    pollfd fds[4] = {{wl_display_get_fd(display), POLLIN, 0}};
    int count = 1;
    // The display takes the first of the four slots, so at most three wake descriptors are
    // watched.
    for (int i = 0; i < wakeCount && count < 4; ++i) {
        if (wakeFds[i] >= 0) fds[count++] = {wakeFds[i], POLLIN, 0};
    }
    const int n = poll(fds, static_cast<nfds_t>(count), timeoutMs);
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        if (wl_display_read_events(display) < 0) return false;
    } else {
        wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display) >= 0;
}
