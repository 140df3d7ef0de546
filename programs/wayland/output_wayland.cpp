/*
 * Collects the events of a wl_output in an OutputState through one listener table, and works out
 * the logical size from the fields they filled.
 */
#include "programs/wayland/output_wayland.h"

namespace {

void OutputGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t transform) {
    static_cast<OutputState*>(data)->transform = transform;
}
void OutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    // Modes not flagged current are skipped, so they can't overwrite the size in use.
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    OutputState& o = *static_cast<OutputState*>(data);
    o.modeWidth = width;
    o.modeHeight = height;
}
void OutputDone(void* data, wl_output*) { static_cast<OutputState*>(data)->done = true; }
void OutputScale(void* data, wl_output*, int32_t factor) { static_cast<OutputState*>(data)->scale = factor; }
void OutputName(void* data, wl_output*, const char* name) { static_cast<OutputState*>(data)->name = name; }
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {OutputGeometry, OutputMode, OutputDone, OutputScale, OutputName,
                                            OutputDescription};

}  // namespace

void WatchOutput(OutputState& o, wl_output* output) {
    o.output = output;
    // The listener keeps the address of `o`, so it must not move or die while events can still
    // arrive.
    wl_output_add_listener(output, &kOutputListener, &o);
}

void LogicalOutputSize(const OutputState& o, int32_t* width, int32_t* height) {
    // Odd transforms are the quarter turns, flipped or not: 1920x1080 at transform 1, scale 2
    // gives 540x960.
    const bool turned = (o.transform & 1) != 0;
    // Keeps the divisor at least 1.
    const int32_t scale = o.scale > 0 ? o.scale : 1;
    *width = (turned ? o.modeHeight : o.modeWidth) / scale;
    *height = (turned ? o.modeWidth : o.modeHeight) / scale;
}
