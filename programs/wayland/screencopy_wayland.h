#pragma once
#include <wayland-client.h>

#include <cstddef>

#include "ext-image-capture-source-v1-client.h"
#include "ext-image-copy-capture-v1-client.h"
#include "programs/loop/host_functions_posix.h"
#include "programs/wayland/screencopy_picture_wayland.h"
#include "wlr-screencopy-unstable-v1-client.h"

// The output as it looks before the saver covers it, copied into shared memory and made the picture of the desktop
// (screencopy_picture_wayland.h): through ext-image-copy-capture-v1 with an output image capture source where the
// compositor offers both (the protocol wayland-protocols settled on), else through wlr-screencopy. Where the
// compositor has neither, offers no layout we read or refuses, there is no picture, and the module falls back to
// the wallpaper and the folder.

// What the compositor offers for it; any may be missing.
struct CaptureManagers {
    ext_image_copy_capture_manager_v1* copyCapture = nullptr;
    ext_output_image_capture_source_manager_v1* outputSources = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
};

struct OutputCapture {
    const char* protocol = nullptr;  // the protocol the copy was asked through, once it was
    // ext-image-copy-capture-v1
    ext_image_capture_source_v1* source = nullptr;
    ext_image_copy_capture_session_v1* session = nullptr;
    ext_image_copy_capture_frame_v1* copyFrame = nullptr;
    bool constraintsDone = false;  // the session has said what buffers it takes
    bool sessionStopped = false;
    // wlr-screencopy
    zwlr_screencopy_frame_v1* frame = nullptr;

    ScreencopyBuffer layout;
    bool offered = false;       // a shm buffer layout we can read was offered
    bool ready = false;         // the copy is in the buffer
    bool failed = false;        // the compositor could not copy
    wl_buffer* buffer = nullptr;
    void* pixels = nullptr;     // the buffer's memory, `size` bytes
    size_t size = 0;
};

// Asks for a copy of `output` (whose wl_output transform is `transform`) and waits for the layouts on offer (a
// round trip, or the image copy session's constraints): true when the copy was asked for in one, and the caller
// waits until CaptureSettled.
bool StartOutputCapture(OutputCapture& c, wl_display* display, const CaptureManagers& managers, wl_shm* shm,
                        wl_output* output, int32_t transform);

// The compositor has answered the copy: ready or failed.
bool CaptureSettled(const OutputCapture& c);

// The copy as the picture of the desktop, when it is ready: false, picture untouched, otherwise.
bool CapturedPicture(const OutputCapture& c, DesktopPicture* picture);

void EndOutputCapture(OutputCapture& c);
