#pragma once
#include <wayland-client.h>

#include <cstdint>
#include <string>

// One output as the compositor describes it (wl_output): what the saver covering it needs to know of its size.

struct OutputState {
    wl_output* output = nullptr;
    int32_t modeWidth = 0;   // pixels of the current mode, before the transform
    int32_t modeHeight = 0;
    int32_t scale = 1;
    int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
    bool done = false;
    std::string name;        // the compositor's name for it (wl_output 4), for messages
};

// The version of wl_output whose events WatchOutput handles.
constexpr uint32_t kOutputVersion = 4;

// Takes `output` (bound at kOutputVersion at most) into `o` and follows what the compositor says of it.
void WatchOutput(OutputState& o, wl_output* output);

// The output's size as the user sees it, in surface units: its mode turned by the transform, over its scale.
void LogicalOutputSize(const OutputState& o, int32_t* width, int32_t* height);
