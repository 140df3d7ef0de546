#pragma once
#include "world/world.h"

// What the footprints' drawing shares with their logic: the print's corners and the fade of the draw pass.

namespace qv {

struct PrintCorner {
    float x, z;  // in the rabbit's frame, +z forward
    float s, t;  // texture coordinate; t = 1 lies towards the front
};

extern const PrintCorner kPrintCorners[4];

// One draw pass's fade of a live print: a print at full strength (life 1) keeps it, a fading one loses dt seconds.
// Answers the alpha the print is drawn with, life * 0.2 (below 0 for a print that has just faded out).
float FadeFootprint(Footprint& print, double dt);

}  // namespace qv
