#pragma once
#include <cstdint>

namespace qv {

enum BackgroundType : int32_t {
    BGTypeGrabScreen = 0,   // a grab of the current screen
    BGTypeWallpaper = 1,    // the wallpaper named in the user's desktop settings
    BGTypeRandomImage = 2,  // a random picture from BGPath
};

constexpr int kPathCapacity = 260;  // path buffers: 259 characters and the terminator

// The module's five persisted settings (and the derived scale). Loading keeps any stored number as it is; the
// dialog's ranges are 0..10000 footprints, 10..50 rabbits, 50..150 percent size, BGType 0..2.
struct Settings {
    int32_t NumFootprints = 0;       // newest footprints kept at full strength
    int32_t NumRabbits = 0;          // rabbit slots
    int32_t RabbitSize = 0;          // percent
    float RabbitScale = 0.0f;        // RabbitSize * 0.01, set only by LoadSettings
    int32_t BGType = 0;              // a BackgroundType, or whatever number was stored
    char BGPath[kPathCapacity] = {};  // folder for random pictures; ends in the folder separator after a load
};

extern Settings g_settings;

extern const char kRegistryName[];   // "Quorvain"
extern const char kDefaultBGPath[];  // the platform's usual wallpaper folder, ending in its separator

void LoadSettings();
void SaveSettings();

}  // namespace qv
