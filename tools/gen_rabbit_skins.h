#pragma once
#include "tools/gen_image.h"

// The fifteen fur coats, painted onto the model's 512 x 256 atlas. Each texel is painted from the place on the
// rabbit it lands on (the part's surface in the bind pose), so markings such as a Dutch saddle or Himalayan points
// line up across parts.

namespace gen {

constexpr int kCoatCount = 15;

const char* CoatName(int coat);      // e.g. "chestnut agouti"
Image PaintSkin(int coat);           // coat 0 .. 14; a 512 x 256 picture

}  // namespace gen
