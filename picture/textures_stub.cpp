// Placeholder until the picture loaders land.
#include "picture/picture.h"
#include "picture/background.h"
namespace qv {
uint32_t LoadSkinTexture(int) { return 0; }
uint32_t LoadBitmapTexture(int) { return 0; }
bool GrabScreen() { return false; }
bool ReadWallpaperPath(char*) { return false; }
bool LoadBackgroundPicture(const char*, uint32_t*) { return false; }
bool PickRandomPicture(const char*, char*) { return false; }
}  // namespace qv
