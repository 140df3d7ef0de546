#pragma once
#include <cstdint>

#include "math/vec.h"

// The footprint ring's slots, and what the prints' drawing shares with their logic: the print's corners and the
// fade of the draw pass.

namespace qv {

struct Footprint {
    Vec3 corners[4];     // world space, y = 0
    float life = -1.0f;  // 1 full strength, 0..1 fading, <= 0 gone; -1 never used
};

struct PrintCorner {
    float x, z;  // in the rabbit's frame, +z forward
    float s, t;  // texture coordinate; t = 1 lies towards the front
};

extern const PrintCorner kPrintCorners[4];

// One draw pass's fade of a live print: a print at full strength (life 1) keeps it, a fading one loses dt seconds.
// Answers the alpha the print is drawn with, life * 0.2 (below 0 for a print that has just faded out).
float FadeFootprint(Footprint& print, double dt);

}  // namespace qv
