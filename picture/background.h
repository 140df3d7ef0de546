#pragma once
#include <cstdint>

// The three sources of the floor picture.

namespace qv {

bool GrabScreen(uint32_t* slot);  // a fresh grab of the screen the host window stood over; replaces the slot's texture
bool ReadWallpaperPath(char* buffer /* 260 bytes */);
bool LoadBackgroundPicture(const char* path, uint32_t* slot);  // a picture file, or a random picture of a folder
// The name of a picture of the folder, drawn at random; for a folder with none of its own, the path (relative to
// the folder) of one in its subfolders.
bool PickRandomPicture(const char* folder, char* name /* 260 bytes */);

}  // namespace qv
