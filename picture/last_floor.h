#pragma once
#include <cstdint>

// The floor when every source the settings name has failed.

namespace qv {

// On Linux: a picture from the places QUORVAIN_PICTURE_PLACES names (folders or picture files, separated by ':';
// set but empty names none), or when it is unset from the distribution's wallpaper folders, and last our own
// meadow beside the module. On Windows nothing: the floor stays as the settings' sources left it. True when the
// slot holds a new texture.
bool LoadLastFloor(uint32_t* slot);

}  // namespace qv
