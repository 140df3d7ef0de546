#pragma once
#include "programs/gl_glx.h"

// The --fps overlay, as screensaver hacks show it: the frame rate and the share of the time spent drawing,
// averaged over the last second, in small white figures at the bottom-left corner.
struct FpsOverlay {
    double windowStart = -1.0;  // when the current second of counting began, seconds; < 0 before the first frame
    int frames = 0;             // frames counted in it
    double busySeconds = 0.0;   // time spent drawing them
    double fps = 0.0;           // the figures shown, from the last full second
    double loadPercent = 0.0;

    // Counts one frame that began at `start` and spent `busy` seconds drawing.
    void Count(double start, double busy);
    // Draws the figures over the frame; leaves every piece of GL state as it found it.
    void Draw(const GlApi& gl, int width, int height) const;
};
