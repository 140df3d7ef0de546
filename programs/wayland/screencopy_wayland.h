#pragma once
#include <wayland-client.h>

#include <cstddef>

#include "programs/loop/host_functions_posix.h"
#include "programs/wayland/screencopy_picture_wayland.h"
#include "wlr-screencopy-unstable-v1-client.h"

// The output as it looks before the saver covers it, taken through wlr-screencopy into shared memory and made
// the picture of the desktop (screencopy_picture_wayland.h). Where the compositor has no screencopy, offers no
// layout we read or refuses, there is no picture, and the module falls back to the wallpaper and the folder.

struct OutputCapture {
    zwlr_screencopy_frame_v1* frame = nullptr;
    ScreencopyBuffer layout;
    bool offered = false;       // a shm buffer layout we can read was offered
    bool ready = false;         // the copy is in the buffer
    bool failed = false;        // the compositor could not copy
    wl_buffer* buffer = nullptr;
    void* pixels = nullptr;     // the buffer's memory, `size` bytes
    size_t size = 0;
};

// Asks for a copy of `output` (whose wl_output transform is `transform`) and waits one round trip for the
// layouts on offer: true when the copy was asked for in one, and the caller waits until CaptureSettled.
bool StartOutputCapture(OutputCapture& c, wl_display* display, zwlr_screencopy_manager_v1* screencopy,
                        wl_shm* shm, wl_output* output, int32_t transform);

// The compositor has answered the copy: ready or failed.
bool CaptureSettled(const OutputCapture& c);

// The copy as the picture of the desktop, when it is ready: false, picture untouched, otherwise.
bool CapturedPicture(const OutputCapture& c, DesktopPicture* picture);

void EndOutputCapture(OutputCapture& c);
