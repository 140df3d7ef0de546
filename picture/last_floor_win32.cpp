#include "picture/last_floor.h"

namespace qv {

// Windows always has a wallpaper value or a picture folder to fall back on, and the floor keeps to those.
bool LoadLastFloor(uint32_t*) { return false; }

}  // namespace qv
