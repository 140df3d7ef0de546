/*
 * Copies one output's pixels into shared memory and turns them into an upright picture, through
 * whichever of two capture protocols the compositor offers. StartOutputCapture blocks on round
 * trips while the listeners write the offered layout into OutputCapture, then makes a buffer of
 * that layout, requests the copy and returns without waiting for it. Later events set ready or
 * failed, which CaptureSettled reports, and CapturedPicture then converts the mapped pixels. The
 * listeners hold a pointer to the OutputCapture, so it must stay in place until EndOutputCapture,
 * which also cleans up after a start that returned false partway.
 */
#include "programs/wayland/screencopy_wayland.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

void CopyBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
                uint32_t stride) {
    OutputCapture& c = *static_cast<OutputCapture*>(data);
    if (c.offered) return;  // the first layout we can read is taken
    // Worked on as a copy, so a refused offer leaves c.layout as it was; the transform set before
    // the capture began is carried along and checked too.
    ScreencopyBuffer layout = c.layout;
    layout.format = format;
    // An oversized side becomes 0, which ScreencopyLayoutUsable refuses: 3840 passes through,
    // 20000 ends as 0. This also keeps the cast to a signed type from going negative.
    layout.width = width > 16384 ? 0 : static_cast<int32_t>(width);
    layout.height = height > 16384 ? 0 : static_cast<int32_t>(height);
    // The limit is 131072 bytes, twice a row of 16384 four-byte pixels, which leaves room for row
    // padding.
    layout.stride = stride > 16384u * 8u ? 0 : static_cast<int32_t>(stride);
    if (!ScreencopyLayoutUsable(layout)) return;
    c.layout = layout;
    c.offered = true;
}
void CopyFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    static_cast<OutputCapture*>(data)->layout.yInvert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void CopyReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<OutputCapture*>(data)->ready = true;
}
void CopyFailed(void* data, zwlr_screencopy_frame_v1*) { static_cast<OutputCapture*>(data)->failed = true; }
// Events we have no use for still need a handler, because libwayland aborts when an event arrives
// for an empty listener slot.
void CopyDamage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void CopyDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void CopyBufferDone(void*, zwlr_screencopy_frame_v1*) {}
const zwlr_screencopy_frame_v1_listener kCopyListener = {CopyBuffer, CopyFlags,  CopyReady,     CopyFailed,
                                                         CopyDamage, CopyDmabuf, CopyBufferDone};

// --- ext-image-copy-capture-v1 ---------------------------------------------------------------------------------

// The session's constraints: the buffer size, then each shm format it takes (the first we read is used), then done.
void SessionBufferSize(void* data, ext_image_copy_capture_session_v1*, uint32_t width, uint32_t height) {
    OutputCapture& c = *static_cast<OutputCapture*>(data);
    c.layout.width = width > 16384 ? 0 : static_cast<int32_t>(width);
    c.layout.height = height > 16384 ? 0 : static_cast<int32_t>(height);
    // This protocol names no stride, so rows are packed without padding: 1920 pixels give 7680
    // bytes.
    c.layout.stride = c.layout.width * 4;
}
void SessionShmFormat(void* data, ext_image_copy_capture_session_v1*, uint32_t format) {
    OutputCapture& c = *static_cast<OutputCapture*>(data);
    if (c.offered) return;
    ScreencopyBuffer layout = c.layout;
    layout.format = format;
    if (layout.width == 0) {
        layout.width = layout.height = 1;  // the size may come after the formats: only the format is judged here
        layout.stride = 4;
    }
    if (!ScreencopyLayoutUsable(layout)) return;
    c.layout.format = format;
    c.offered = true;
}
void SessionDmabufDevice(void*, ext_image_copy_capture_session_v1*, wl_array*) {}
void SessionDmabufFormat(void*, ext_image_copy_capture_session_v1*, uint32_t, wl_array*) {}
void SessionDone(void* data, ext_image_copy_capture_session_v1*) {
    static_cast<OutputCapture*>(data)->constraintsDone = true;
}
void SessionStopped(void* data, ext_image_copy_capture_session_v1*) {
    OutputCapture& c = *static_cast<OutputCapture*>(data);
    // sessionStopped ends the wait for constraints, while failed lets CaptureSettled turn true if
    // the session stops after the capture was requested.
    c.sessionStopped = true;
    c.failed = true;
}
const ext_image_copy_capture_session_v1_listener kSessionListener = {
    SessionBufferSize, SessionShmFormat, SessionDmabufDevice, SessionDmabufFormat, SessionDone, SessionStopped};

// The frame: the transform the compositor gave the buffer's contents (undone as an output's is), then ready or
// failed.
void FrameTransform(void* data, ext_image_copy_capture_frame_v1*, uint32_t transform) {
    // Values outside 0 to 7 count as no transform, since ScreencopyToPicture would refuse them.
    static_cast<OutputCapture*>(data)->layout.transform = transform <= 7 ? static_cast<int32_t>(transform) : 0;
}
void FrameDamage(void*, ext_image_copy_capture_frame_v1*, int32_t, int32_t, int32_t, int32_t) {}
void FramePresentationTime(void*, ext_image_copy_capture_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void FrameReady(void* data, ext_image_copy_capture_frame_v1*) { static_cast<OutputCapture*>(data)->ready = true; }
void FrameFailed(void* data, ext_image_copy_capture_frame_v1*, uint32_t) {
    static_cast<OutputCapture*>(data)->failed = true;
}
const ext_image_copy_capture_frame_v1_listener kFrameListener = {FrameTransform, FrameDamage,
                                                                 FramePresentationTime, FrameReady, FrameFailed};

// A shared-memory buffer of the offered layout, which the compositor copies the output into.
bool MakeCopyBuffer(wl_shm* shm, OutputCapture& c) {
    c.size = static_cast<size_t>(c.layout.stride) * static_cast<size_t>(c.layout.height);
    const int fd = memfd_create("quorvain-screencopy", MFD_CLOEXEC);
    if (fd < 0) return false;
    bool made = false;
    // A new memfd is empty, and touching mapped pages past its end raises SIGBUS, so it gets its
    // full size before it is mapped.
    if (ftruncate(fd, static_cast<off_t>(c.size)) == 0) {
        void* map = mmap(nullptr, c.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            // Stored before the buffer is made, so EndOutputCapture unmaps it even if the next
            // steps fail.
            c.pixels = map;
            wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(c.size));
            c.buffer = wl_shm_pool_create_buffer(pool, 0, c.layout.width, c.layout.height, c.layout.stride,
                                                 c.layout.format);
            // The buffer keeps the pool's memory alive on the compositor's side, so the pool can
            // go at once; the mapping likewise outlives the descriptor closed below.
            wl_shm_pool_destroy(pool);
            made = c.buffer != nullptr;
        }
    }
    close(fd);
    return made;
}

}  // namespace

namespace {

// The image copy session's constraints come in one batch that ends with done; a few round trips at most.
bool StartImageCopyCapture(OutputCapture& c, wl_display* display, const CaptureManagers& managers, wl_shm* shm,
                           wl_output* output) {
    c.protocol = "ext-image-copy-capture-v1";
    c.source = ext_output_image_capture_source_manager_v1_create_source(managers.outputSources, output);
    c.session = ext_image_copy_capture_manager_v1_create_session(managers.copyCapture, c.source, 0);
    ext_image_copy_capture_session_v1_add_listener(c.session, &kSessionListener, &c);
    for (int trip = 0; trip < 4 && !c.constraintsDone && !c.sessionStopped; ++trip) {
        if (wl_display_roundtrip(display) < 0) return false;
    }
    // The order matters: the buffer is made only from a complete batch whose size and format pass
    // together.
    if (!c.constraintsDone || c.sessionStopped || !c.offered || !ScreencopyLayoutUsable(c.layout) ||
        !MakeCopyBuffer(shm, c)) {
        return false;
    }
    c.copyFrame = ext_image_copy_capture_session_v1_create_frame(c.session);
    ext_image_copy_capture_frame_v1_add_listener(c.copyFrame, &kFrameListener, &c);
    ext_image_copy_capture_frame_v1_attach_buffer(c.copyFrame, c.buffer);
    // The whole buffer is marked as damaged because it is new and holds nothing of the output yet.
    ext_image_copy_capture_frame_v1_damage_buffer(c.copyFrame, 0, 0, c.layout.width, c.layout.height);
    ext_image_copy_capture_frame_v1_capture(c.copyFrame);
    return true;
}

}  // namespace

bool StartOutputCapture(OutputCapture& c, wl_display* display, const CaptureManagers& managers, wl_shm* shm,
                        wl_output* output, int32_t transform) {
    if (!shm || !output) return false;
    // The newer protocol needs both managers. Once chosen, its result is final, and the transform
    // comes from its frame event instead of the argument.
    if (managers.copyCapture && managers.outputSources) return StartImageCopyCapture(c, display, managers, shm, output);
    zwlr_screencopy_manager_v1* screencopy = managers.screencopy;
    if (!screencopy) return false;
    c.protocol = "wlr-screencopy";
    // Set before any layout arrives, because CopyBuffer builds on c.layout and checks the
    // transform with the rest.
    c.layout.transform = transform;
    c.frame = zwlr_screencopy_manager_v1_capture_output(screencopy, 0, output);
    zwlr_screencopy_frame_v1_add_listener(c.frame, &kCopyListener, &c);
    // Every layout comes before buffer_done (version 3) or before the first round trip ends (older ones).
    wl_display_roundtrip(display);
    if (!c.offered || c.failed || !MakeCopyBuffer(shm, c)) return false;
    zwlr_screencopy_frame_v1_copy(c.frame, c.buffer);
    return true;
}

bool CaptureSettled(const OutputCapture& c) { return c.ready || c.failed; }

// Call it before EndOutputCapture, while the pixels are still mapped; when it returns false the
// picture is untouched.
bool CapturedPicture(const OutputCapture& c, DesktopPicture* picture) {
    return c.ready && ScreencopyToPicture(static_cast<const uint8_t*>(c.pixels), c.layout, picture);
}

// Each pointer is tested and then cleared, so a partly started capture and a second call are both
// fine. The frame goes before its session, and the session before its source.
void EndOutputCapture(OutputCapture& c) {
    if (c.copyFrame) ext_image_copy_capture_frame_v1_destroy(c.copyFrame);
    if (c.session) ext_image_copy_capture_session_v1_destroy(c.session);
    if (c.source) ext_image_capture_source_v1_destroy(c.source);
    c.copyFrame = nullptr;
    c.session = nullptr;
    c.source = nullptr;
    if (c.frame) zwlr_screencopy_frame_v1_destroy(c.frame);
    if (c.buffer) wl_buffer_destroy(c.buffer);
    if (c.pixels) munmap(c.pixels, c.size);
    c.frame = nullptr;
    c.buffer = nullptr;
    c.pixels = nullptr;
}
